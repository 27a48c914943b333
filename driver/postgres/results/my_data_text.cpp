// Character, wide-character and binary targets: the stored text delivered in pieces.
//
// Every server value is stored as the text the server sent (UTF-8, the connection's client
// encoding on the wire). The storage's read_offset counts the bytes of the stored text already
// delivered; a piece that ends inside a character keeps the rest of that character's converted
// form for the next piece (data_storage::split_rest). A value delivered completely is marked
// `missing` so that the next call on the column answers SQL_NO_DATA.

#include <algorithm>
#include <cstring>
#include <string>

#include "charset.h"
#include "copy_out.h"
#include "my_data_internal.h"
#include "pg_types.h"
#include "protocol_state.h"
#include "unicode.h"

namespace {

// --- how the stored text becomes output units -------------------------------------------------
//
// An encoding reads the stored text from some position on and produces output units (bytes or
// UTF-16 units). It answers three questions: how many units the rest of the value makes
// (`measure`, -1 when the stored text is malformed), which units fit in `room` (`take`), and
// what all of it makes (`whole`). `take` either fills the room, splitting the character that
// straddles its end (a piece of the value: the next piece starts with the rest of that
// character), or stops before that character (where the value itself is cut short).

enum class piece_cut { fill, whole_characters };

template <class String>
struct piece {
  String text;
  std::size_t consumed = 0;  // bytes of stored text that made `text` (and `tail`)
  String tail{};             // the units of a split character that did not fit
  bool invalid = false;
};

// Bytes in one UTF-8 sequence (1 for a byte that starts none), the same way the UTF-16 decoder
// steps through the text.
std::size_t sequence_length(std::string_view src) {
  char16_t units[2];
  int count = 0;
  return my_utf_to_wchar(units, &count, reinterpret_cast<const unsigned char*>(src.data()),
                         src.size());
}

// Converts one character at a time: the room takes the characters that fit and, with
// piece_cut::fill, the first units of the one that straddles its end.
template <class String, class Convert>
piece<String> take_characters(std::string_view src, std::int64_t room, piece_cut cut,
                              Convert convert) {
  piece<String> p;
  while (p.consumed < src.size()) {
    std::size_t n = 0;
    const String c = convert(src.substr(p.consumed), &n);
    const auto left = static_cast<std::size_t>(room) - p.text.size();
    if (c.size() > left) {
      if (cut == piece_cut::fill && left > 0) {
        p.text.append(c, 0, left);
        p.tail = c.substr(left);
        p.consumed += n;
      }
      break;
    }
    p.text += c;
    p.consumed += n;
  }
  return p;
}

// The server's UTF-8 bytes unchanged: the pieces are views of the stored text, never copies.
struct utf8_text {
  using unit = char;
  using string = std::string_view;
  static constexpr SQLLEN terminator = 1;

  std::int64_t measure(std::string_view src) const { return static_cast<std::int64_t>(src.size()); }
  piece<string> take(std::string_view src, std::int64_t room, piece_cut cut) const {
    std::size_t n = std::min(src.size(), static_cast<std::size_t>(room));
    // Cut before whole characters only: give back at most three continuation bytes.
    if (cut == piece_cut::whole_characters)
      for (int k = 0;
           k < 3 && n > 0 && n < src.size() && is_utf8_continuation(static_cast<unsigned char>(src[n]));
           ++k)
        --n;
    return {src.substr(0, n), n};
  }
  piece<string> whole(std::string_view src) const { return {src, src.size()}; }
  void write(void* dst, SQLLEN capacity, std::string_view t) const {
    copy_out_narrow_piece(dst, capacity, t);
  }
};

// The application's client character set, through the connection's converter.
struct client_text {
  my_connection* conn;
  using unit = char;
  using string = std::string;
  static constexpr SQLLEN terminator = 1;

  std::int64_t measure(std::string_view src) const {
    return static_cast<std::int64_t>(convert_from_utf8_to_client_encoding(conn, src).size());
  }
  // Character by character: a character of the client set may take any number of bytes, and
  // only the converter knows how many.
  piece<string> take(std::string_view src, std::int64_t room, piece_cut cut) const {
    return take_characters<string>(src, room, cut, [this](std::string_view s, std::size_t* n) {
      *n = sequence_length(s);
      return convert_from_utf8_to_client_encoding(conn, s.substr(0, *n));
    });
  }
  piece<string> whole(std::string_view src) const {
    return {convert_from_utf8_to_client_encoding(conn, src), src.size()};
  }
  void write(void* dst, SQLLEN capacity, std::string_view t) const {
    copy_out_narrow_piece(dst, capacity, t);
  }
};

// UTF-16 code units; a character outside the basic plane is a surrogate pair, which a piece
// that ends between its halves splits.
struct utf16_text {
  using unit = char16_t;
  using string = std::u16string;
  static constexpr SQLLEN terminator = 1;

  static std::size_t decode(std::string_view src, char16_t* units, int* count) {
    return my_utf_to_wchar(units, count, reinterpret_cast<const unsigned char*>(src.data()),
                           src.size());
  }
  std::int64_t measure(std::string_view src) const {
    std::int64_t total = 0;
    char16_t units[2];
    int count = 0;
    for (std::size_t i = 0; i < src.size(); total += count)
      i += decode(src.substr(i), units, &count);
    return total;
  }
  piece<string> take(std::string_view src, std::int64_t room, piece_cut cut) const {
    return take_characters<string>(src, room, cut, [](std::string_view s, std::size_t* n) {
      char16_t units[2];
      int count = 0;
      *n = decode(s, units, &count);
      return string(units, static_cast<std::size_t>(count));
    });
  }
  // One pass into one buffer: a whole value is the common case of every wide fetch.
  piece<string> whole(std::string_view src) const {
    piece<string> p;
    p.text.reserve(src.size());
    char16_t units[2];
    int count = 0;
    while (p.consumed < src.size()) {
      p.consumed += decode(src.substr(p.consumed), units, &count);
      p.text.append(units, static_cast<std::size_t>(count));
    }
    return p;
  }
  void write(void* dst, SQLLEN capacity, std::u16string_view t) const {
    copy_out_wide_piece(dst, capacity, t);
  }
};

// UCS-4 characters, for applications whose wide characters are 4 bytes (iODBC): one unit a
// character, so no piece splits one.
struct utf32_text {
  using unit = char32_t;
  using string = std::u32string;
  static constexpr SQLLEN terminator = 1;

  // The character the UTF-8 sequence at the start of src makes, and its length in bytes.
  static std::size_t decode(std::string_view src, char32_t* c) {
    char16_t units[2];
    int count = 0;
    const std::size_t n = my_utf_to_wchar(units, &count, reinterpret_cast<const unsigned char*>(src.data()),
                                          src.size());
    *c = count == 2 ? from_surrogates(units[0], units[1])
                    : units[0];
    return n;
  }
  std::int64_t measure(std::string_view src) const {
    std::int64_t total = 0;
    char32_t c = 0;
    for (std::size_t i = 0; i < src.size(); ++total) i += decode(src.substr(i), &c);
    return total;
  }
  piece<string> take(std::string_view src, std::int64_t room, piece_cut cut) const {
    return take_characters<string>(src, room, cut, [](std::string_view s, std::size_t* n) {
      char32_t c = 0;
      *n = decode(s, &c);
      return string(1, c);
    });
  }
  piece<string> whole(std::string_view src) const {
    piece<string> p;
    p.text.reserve(src.size());
    char32_t c = 0;
    while (p.consumed < src.size()) {
      p.consumed += decode(src.substr(p.consumed), &c);
      p.text.push_back(c);
    }
    return p;
  }
  void write(void* dst, SQLLEN capacity, std::u32string_view t) const {
    copy_out_ucs4_piece(dst, capacity, t);
  }
};

// Binary data: no terminator, and the stored text is decoded to bytes; a byte is never split.
struct binary_base {
  using unit = char;
  using string = std::string;
  static constexpr SQLLEN terminator = 0;
  void write(void* dst, SQLLEN capacity, std::string_view t) const {
    copy_out_binary(dst, capacity, t);
  }
};

// Bytes as they are stored (a value of any type but bytea), as views of the stored text.
struct raw_bytes : binary_base {
  using string = std::string_view;
  std::int64_t measure(std::string_view src) const { return static_cast<std::int64_t>(src.size()); }
  piece<string> take(std::string_view src, std::int64_t room, piece_cut) const {
    const std::size_t n = std::min(src.size(), static_cast<std::size_t>(room));
    return {src.substr(0, n), n};
  }
  piece<string> whole(std::string_view src) const { return {src, src.size()}; }
};

// bytea in the server's hex output, after its "\x" prefix: two hex digits per byte.
struct hex_bytes : binary_base {
  std::int64_t measure(std::string_view src) const {
    return src.size() % 2 == 0 ? static_cast<std::int64_t>(src.size() / 2) : -1;
  }
  piece<string> take(std::string_view src, std::int64_t room, piece_cut) const {
    piece<string> p;
    const std::size_t n = std::min(src.size() / 2, static_cast<std::size_t>(room));
    p.text.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const int hi = hex_value(src[2 * i]), lo = hex_value(src[2 * i + 1]);
      if (hi < 0 || lo < 0) {
        p.invalid = true;
        break;
      }
      p.text.push_back(static_cast<char>(hi << 4 | lo));
      p.consumed += 2;
    }
    return p;
  }
  piece<string> whole(std::string_view src) const {
    return take(src, static_cast<std::int64_t>(src.size() / 2), piece_cut::fill);
  }
};

// bytea in the server's escape output: "\\" for a backslash, "\ooo" (octal) for a byte that is
// not printable, every other byte as itself.
struct escaped_bytes : binary_base {
  // Stored bytes of the next byte, and the byte; 0 when the text is malformed.
  static std::size_t next(std::string_view src, char* byte) {
    if (src[0] != '\\') {
      *byte = src[0];
      return 1;
    }
    if (src.size() >= 2 && src[1] == '\\') {
      *byte = '\\';
      return 2;
    }
    if (src.size() >= 4 && src[1] >= '0' && src[1] <= '3' && src[2] >= '0' && src[2] <= '7' &&
        src[3] >= '0' && src[3] <= '7') {
      *byte = static_cast<char>((src[1] - '0') << 6 | (src[2] - '0') << 3 | (src[3] - '0'));
      return 4;
    }
    return 0;
  }
  std::int64_t measure(std::string_view src) const {
    std::int64_t total = 0;
    char b = 0;
    for (std::size_t i = 0; i < src.size(); ++total) {
      const std::size_t n = next(src.substr(i), &b);
      if (n == 0) return -1;
      i += n;
    }
    return total;
  }
  piece<string> take(std::string_view src, std::int64_t room, piece_cut) const {
    piece<string> p;
    char b = 0;
    while (p.consumed < src.size() && static_cast<std::int64_t>(p.text.size()) < room) {
      const std::size_t n = next(src.substr(p.consumed), &b);
      if (n == 0) {
        p.invalid = true;
        break;
      }
      p.text.push_back(b);
      p.consumed += n;
    }
    return p;
  }
  piece<string> whole(std::string_view src) const {
    return take(src, static_cast<std::int64_t>(src.size()), piece_cut::fill);
  }
};

// --- pieces ---------------------------------------------------------------------------------

// The most of a value ever delivered, in bytes (0: no limit). `always` holds whatever the
// buffer: SQL_ATTR_MAX_LENGTH. `when_cut` only once the value does not fit the application's
// buffer whole: LimitLong when HideRTrunc asks for long values to end there silently.
struct value_limits {
  std::int64_t always = 0;
  std::int64_t when_cut = 0;
};

// The rest of a character split by the previous piece, kept between calls as bytes.
template <class Unit>
std::basic_string<Unit> split_rest_of(const data_storage& st) {
  if (st.split_rest_at != st.read_offset) return {};
  std::basic_string<Unit> units(st.split_rest.size() / sizeof(Unit), Unit{});
  std::memcpy(units.data(), st.split_rest.data(), units.size() * sizeof(Unit));
  return units;
}

template <class Unit>
void keep_split_rest(data_storage& st, std::basic_string_view<Unit> rest) {
  st.split_rest.assign(reinterpret_cast<const char*>(rest.data()), rest.size() * sizeof(Unit));
  st.split_rest_at = rest.empty() ? -1 : st.read_offset;
}

SQLRETURN not_bytea_form(const get_data_call& c) {
  return c.fail("22018", "the stored value is not in the server's bytea form");
}

// Delivers the value from where the previous call stopped. `start` is where the data begins in
// the stored text (after a prefix that is not part of it). A value longer than the buffer goes
// out in pieces that use every unit of the buffer, so that the pieces joined together are the
// value; a buffer with room for the terminator only takes nothing. Data beyond a limit is
// dropped without a warning and the length reported is that of the data up to the limit.
template <class Encoding>
SQLRETURN deliver_pieces(const get_data_call& c, data_storage& st, std::string_view value,
                         std::size_t start, const Encoding& enc, value_limits limits) {
  using unit_t = typename Encoding::unit;
  using units = std::basic_string<unit_t>;
  constexpr auto unit = static_cast<std::int64_t>(sizeof(unit_t));
  start = std::min(start, value.size());
  const std::size_t offset = std::clamp(
      static_cast<std::size_t>(std::max<std::int64_t>(st.read_offset, 0)), start, value.size());
  std::string_view rest = value.substr(offset);
  const units owed = split_rest_of<unit_t>(st);  // goes out before `rest`
  const auto owed_units = static_cast<std::int64_t>(owed.size());
  std::int64_t total = enc.measure(rest);
  if (total < 0) return not_bytea_form(c);
  total += owed_units;

  // Ends the value at a limit, before the character that would cross it.
  const auto end_at = [&](std::int64_t limit_bytes) {
    if (limit_bytes <= 0) return true;
    const std::int64_t delivered = enc.measure(value.substr(start, offset - start)) - owed_units;
    const std::int64_t left = std::max(limit_bytes / unit - delivered, owed_units);
    if (total <= left) return true;
    const auto kept = enc.take(rest, left - owed_units, piece_cut::whole_characters);
    if (kept.invalid) return false;
    rest = rest.substr(0, kept.consumed);
    total = owed_units + static_cast<std::int64_t>(kept.text.size());
    return true;
  };
  if (!end_at(limits.always)) return not_bytea_form(c);

  const SQLLEN capacity = c.buffer_length / static_cast<SQLLEN>(unit);
  const std::int64_t room = capacity - Encoding::terminator;
  // A value that this buffer holds whole is delivered whole; the other limit applies to one
  // that it cuts, from the first piece on (so once pieces are under way). A call that delivers
  // nothing reports the whole length, for the application to size a buffer that holds it.
  const bool cut = offset > start || (c.target != nullptr && room > 0 && total > room);
  if (cut && !end_at(limits.when_cut)) return not_bytea_form(c);
  c.report_length(total * unit);
  if (c.target == nullptr) return SQL_SUCCESS;  // the length only; the value stays unread
  if (room < 0) return c.fail("01004");  // not even the terminator fits: nothing is written

  if (total <= room) {
    const auto p = enc.whole(rest);
    if (p.invalid) return not_bytea_form(c);
    if (owed.empty())
      enc.write(c.target, capacity, p.text);
    else
      enc.write(c.target, capacity, owed + units(p.text));
    st.read_offset = static_cast<std::int64_t>(value.size());
    keep_split_rest<unit_t>(st, {});
    st.missing = true;
    return SQL_SUCCESS;
  }
  // A full piece: the rest of a split character first, then as much of the value as fits.
  const std::size_t from_owed = std::min(owed.size(), static_cast<std::size_t>(room));
  const auto p = enc.take(rest, room - static_cast<std::int64_t>(from_owed), piece_cut::fill);
  if (p.invalid) return not_bytea_form(c);
  if (from_owed == 0)
    enc.write(c.target, capacity, p.text);
  else
    enc.write(c.target, capacity, owed.substr(0, from_owed) + units(p.text));
  st.read_offset = static_cast<std::int64_t>(offset + p.consumed);
  if (from_owed < owed.size())
    keep_split_rest<unit_t>(st, std::basic_string_view<unit_t>(owed).substr(from_owed));
  else
    keep_split_rest<unit_t>(st, p.tail);
  return c.fail("01004");
}

bool is_bytea(const desc_field& rec) {
  return static_cast<std::uint32_t>(rec.mysql_type) == pg_oid::bytea;
}

bool is_binary_sql_type(std::int32_t t) {
  return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

bool has_hex_prefix(std::string_view value) {
  return value.size() >= 2 && value.substr(0, 2) == "\\x";
}

// The limits on a character value: SQL_ATTR_MAX_LENGTH, and LimitLong when HideRTrunc asks for
// long values that the buffer cannot hold to end there silently.
value_limits character_limits(const my_statement* stmt) {
  value_limits limits{static_cast<std::int64_t>(stmt->attrs.max_length), 0};
  const my_connection* conn = stmt->connection;
  if (conn != nullptr && conn->settings.hide_rtrunc != 0 && conn->settings.limit_long > 0)
    limits.when_cut = conn->settings.limit_long;
  return limits;
}

bool converts_to_client_set(const my_connection* conn) {
  return conn != nullptr && conn->settings.conv_to_utf == 0 && conn->pg != nullptr &&
         conn->pg->utf8_to_client.is_open();
}

}  // namespace

SQLRETURN convert_to_character(const get_data_call& c, const desc_field& rec, data_storage& st,
                               std::string_view value, bool wide) {
  // A byte string read as characters gives its hex digits, without the server's "\x".
  const std::size_t start =
      is_bytea(rec) && is_binary_sql_type(rec.concise_type) && has_hex_prefix(value)
          ? 2
          : 0;
  my_connection* conn = c.stmt->connection;
  // The common case: a narrow value in the server's UTF-8 read whole, from its start, into a
  // buffer that holds it and its terminator, with no length limit. What the pieces below would
  // do with it, without measuring and cutting.
  if (!wide && start == 0 && st.read_offset == 0 && st.split_rest_at != st.read_offset &&
      c.stmt->attrs.max_length == 0 && c.target != nullptr &&
      static_cast<SQLLEN>(value.size()) < c.buffer_length && !converts_to_client_set(conn)) {
    c.report_length(static_cast<std::int64_t>(value.size()));
    copy_out_narrow_piece(c.target, c.buffer_length, value);
    st.read_offset = static_cast<std::int64_t>(value.size());
    keep_split_rest<char>(st, {});
    st.missing = true;
    return SQL_SUCCESS;
  }
  const value_limits limit = character_limits(c.stmt);
  if (wide) {
    // The application's wide units unless it asked for UTF-8 in its wide buffers.
    if (wide_buffers_hold_units(conn)) {
      if (app_wide_size() == 4) return deliver_pieces(c, st, value, start, utf32_text{}, limit);
      return deliver_pieces(c, st, value, start, utf16_text{}, limit);
    }
    return deliver_pieces(c, st, value, start, utf8_text{}, limit);
  }
  if (converts_to_client_set(conn))
    return deliver_pieces(c, st, value, start, client_text{conn}, limit);
  return deliver_pieces(c, st, value, start, utf8_text{}, limit);
}

SQLRETURN convert_to_binary(const get_data_call& c, const desc_field& rec, data_storage& st,
                            std::string_view value) {
  const value_limits limit{static_cast<std::int64_t>(c.stmt->attrs.max_length), 0};
  if (!is_bytea(rec)) return deliver_pieces(c, st, value, 0, raw_bytes{}, limit);
  if (has_hex_prefix(value)) return deliver_pieces(c, st, value, 2, hex_bytes{}, limit);
  return deliver_pieces(c, st, value, 0, escaped_bytes{}, limit);
}

