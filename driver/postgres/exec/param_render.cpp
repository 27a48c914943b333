// Parameter values as SQL literals. Numbers are written bare, in the C locale's form whatever
// LC_NUMERIC says (std::to_chars); everything else is a string constant made by
// sql::quote_literal, whose type the server takes from where the literal stands.
#include "param_render.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "chunked_bytes.h"
#include "my_string.h"
#include "sql_quote.h"
#include "text_encoding.h"
#include "unaligned.h"
#include "unicode.h"

namespace {

render_outcome append_quoted(std::string_view text, const literal_context& ctx, std::string& out) {
  // A NUL is the one byte no literal can hold.
  return sql::append_literal(out, text, ctx.standard_conforming_strings) ? render_outcome::ok
                                                                          : render_outcome::not_convertible;
}

// --- character data ----------------------------------------------------------------------------

render_outcome narrow_text(const void* data, SQLLEN length, const literal_context& ctx,
                           std::string& out) {
  const char* p = static_cast<const char*>(data);
  if (length == SQL_NTS) length = static_cast<SQLLEN>(std::strlen(p));
  if (length < 0) return render_outcome::not_convertible;
  const std::string_view bytes(p, static_cast<std::size_t>(length));
  if (ctx.narrow == nullptr || ctx.narrow->is_utf8()) {
    if (!is_valid_utf8(bytes)) return render_outcome::not_convertible;
    return append_quoted(bytes, ctx, out);
  }
  std::string& text = ctx.scratch;
  text.clear();
  if (!ctx.narrow->append_utf8(bytes, text)) return render_outcome::not_convertible;
  return append_quoted(text, ctx, out);
}

char16_t unit_at(const unsigned char* p, std::size_t i) { return read_unaligned<char16_t>(p + 2 * i); }

// UTF-16 units to UTF-8; false at a surrogate without its partner.
bool utf16_to_utf8(const unsigned char* p, std::size_t units, std::string& out) {
  out.reserve(units * 3);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = unit_at(p, i);
    if (is_surrogate(c)) {
      if (!is_high_surrogate(c) || i + 1 == units) return false;
      const char32_t low = unit_at(p, i + 1);
      if (!is_low_surrogate(low)) return false;
      c = from_surrogates(c, low);
      ++i;
    }
    append_utf8(out, c);
  }
  return true;
}

// UCS-4 characters to UTF-8; false at a value that is no character.
bool ucs4_to_utf8(const unsigned char* p, std::size_t count, std::string& out) {
  out.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t c = read_unaligned<char32_t>(p + 4 * i);
    if (!is_scalar_value(c)) return false;
    append_utf8(out, c);
  }
  return true;
}

// The application's wide text: UTF-16, or UCS-4 under a driver manager whose wide characters
// are 4 bytes.
render_outcome wide_text(const void* data, SQLLEN length, const literal_context& ctx,
                         std::string& out) {
  const auto* p = static_cast<const unsigned char*>(data);
  const auto unit = static_cast<std::size_t>(app_wide_size());
  std::size_t units = 0;
  if (length == SQL_NTS) {
    units = app_wide_strlen(p);
  } else if (length >= 0) {
    units = static_cast<std::size_t>(length) / unit;  // a last partial unit is no unit
  } else {
    return render_outcome::not_convertible;
  }
  std::string& text = ctx.scratch;
  text.clear();
  if (!(unit == 4 ? ucs4_to_utf8(p, units, text) : utf16_to_utf8(p, units, text)))
    return render_outcome::not_convertible;
  return append_quoted(text, ctx, out);
}

// The bytea hex form: \x and two lower-case digits a byte.
render_outcome binary(const void* data, SQLLEN length, const literal_context& ctx,
                      std::string& out) {
  if (length < 0) return render_outcome::not_convertible;
  static constexpr char hex[] = "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(data);
  const auto n = static_cast<std::size_t>(length);
  std::string& text = ctx.scratch;
  text.resize(2 + 2 * n);
  text[0] = '\\';
  text[1] = 'x';
  for (std::size_t i = 0; i < n; ++i) {
    text[2 + 2 * i] = hex[p[i] >> 4];
    text[3 + 2 * i] = hex[p[i] & 0xF];
  }
  return append_quoted(text, ctx, out);
}

// --- numbers -------------------------------------------------------------------------------------

template <typename T>
render_outcome integer(const void* data, SQLLEN, const literal_context&, std::string& out) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, read_unaligned<T>(data));
  out.append(buf, r.ptr);
  return render_outcome::ok;
}

render_outcome bit(const void* data, SQLLEN, const literal_context& ctx, std::string& out) {
  const auto b = read_unaligned<unsigned char>(data);
  if (b > 1) return render_outcome::out_of_range;
  return append_quoted(b == 0 ? "0" : "1", ctx, out);
}

// The shortest text that reads back as the same value, in the value's own precision. The
// values no number literal can hold are the strings the server reads as them.
template <typename T>
render_outcome floating(const void* data, SQLLEN, const literal_context& ctx, std::string& out) {
  const T v = read_unaligned<T>(data);
  if (std::isnan(v)) return append_quoted("NaN", ctx, out);
  if (std::isinf(v)) return append_quoted(v > 0 ? "Infinity" : "-Infinity", ctx, out);
  // A bare -0 is the integer 0 to the server: the sign survives only in a string.
  if (v == 0 && std::signbit(v)) return append_quoted("-0", ctx, out);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
  return render_outcome::ok;
}

// magnitude / 10^scale, exactly.
render_outcome numeric(const void* data, SQLLEN, const literal_context&, std::string& out) {
  const auto n = read_unaligned<SQL_NUMERIC_STRUCT>(data);
  unsigned __int128 m = 0;
  for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) m = (m << 8) | n.val[i];
  char digits[40];  // 2^128 has 39 digits; written from the end
  char* const end = digits + sizeof digits;
  char* first = end;
  do {
    *--first = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m != 0);
  const bool zero = first + 1 == end && *first == '0';
  const auto count = static_cast<int>(end - first);
  const int scale = n.scale;
  if (n.sign == 0 && !zero) out.push_back('-');
  if (scale <= 0) {
    out.append(first, end);
    if (!zero) out.append(static_cast<std::size_t>(-scale), '0');
  } else if (count > scale) {
    out.append(first, end - scale);
    out.push_back('.');
    out.append(end - scale, end);
  } else {
    out.append("0.");
    out.append(static_cast<std::size_t>(scale - count), '0');
    out.append(first, end);
  }
  return render_outcome::ok;
}

// --- dates, times, GUIDs ---------------------------------------------------------------------

// Writes v as exactly `width` digits, leading zeros and all.
char* put_digits(char* p, unsigned v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + width;
}

bool valid_date(SQLSMALLINT year, SQLUSMALLINT month, SQLUSMALLINT day) {
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool valid_time(SQLUSMALLINT hour, SQLUSMALLINT minute, SQLUSMALLINT second) {
  return hour <= 23 && minute <= 59 && second <= 59;
}

// YYYY-MM-DD, with a fifth year digit when the year needs one.
char* put_date(char* p, SQLSMALLINT year, SQLUSMALLINT month, SQLUSMALLINT day) {
  p = put_digits(p, static_cast<unsigned>(year), year >= 10000 ? 5 : 4);
  *p++ = '-';
  p = put_digits(p, month, 2);
  *p++ = '-';
  return put_digits(p, day, 2);
}

char* put_time(char* p, SQLUSMALLINT hour, SQLUSMALLINT minute, SQLUSMALLINT second) {
  p = put_digits(p, hour, 2);
  *p++ = ':';
  p = put_digits(p, minute, 2);
  *p++ = ':';
  return put_digits(p, second, 2);
}

render_outcome date(const void* data, SQLLEN, const literal_context& ctx, std::string& out) {
  const auto d = read_unaligned<SQL_DATE_STRUCT>(data);
  if (!valid_date(d.year, d.month, d.day)) return render_outcome::bad_datetime;
  char buf[16];
  char* p = put_date(buf, d.year, d.month, d.day);
  return append_quoted(std::string_view(buf, static_cast<std::size_t>(p - buf)), ctx, out);
}

render_outcome time_of_day(const void* data, SQLLEN, const literal_context& ctx, std::string& out) {
  const auto t = read_unaligned<SQL_TIME_STRUCT>(data);
  if (!valid_time(t.hour, t.minute, t.second)) return render_outcome::bad_datetime;
  char buf[8];
  char* p = put_time(buf, t.hour, t.minute, t.second);
  return append_quoted(std::string_view(buf, static_cast<std::size_t>(p - buf)), ctx, out);
}

render_outcome timestamp(const void* data, SQLLEN, const literal_context& ctx, std::string& out) {
  const auto ts = read_unaligned<SQL_TIMESTAMP_STRUCT>(data);
  if (!valid_date(ts.year, ts.month, ts.day) || !valid_time(ts.hour, ts.minute, ts.second) ||
      ts.fraction > 999'999'999)
    return render_outcome::bad_datetime;
  char buf[40];
  char* p = put_date(buf, ts.year, ts.month, ts.day);
  *p++ = ' ';
  p = put_time(p, ts.hour, ts.minute, ts.second);
  if (ts.fraction != 0) {
    *p++ = '.';
    p = put_digits(p, ts.fraction, 9);
    while (p[-1] == '0') --p;  // the fraction is not zero, so a digit stays
  }
  return append_quoted(std::string_view(buf, static_cast<std::size_t>(p - buf)), ctx, out);
}

render_outcome guid(const void* data, SQLLEN, const literal_context& ctx, std::string& out) {
  const auto g = read_unaligned<SQLGUID>(data);
  static constexpr char hex[] = "0123456789abcdef";
  char buf[36];
  char* p = buf;
  const auto put_hex = [&](std::uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) p[i] = hex[(v >> (4 * (digits - 1 - i))) & 0xF];
    p += digits;
  };
  put_hex(g.Data1, 8);
  *p++ = '-';
  put_hex(g.Data2, 4);
  *p++ = '-';
  put_hex(g.Data3, 4);
  *p++ = '-';
  put_hex(static_cast<std::uint64_t>(g.Data4[0]) << 8 | g.Data4[1], 4);
  *p++ = '-';
  std::uint64_t node = 0;
  for (int i = 2; i < 8; ++i) node = node << 8 | g.Data4[i];
  put_hex(node, 12);
  return append_quoted(std::string_view(buf, sizeof buf), ctx, out);
}

// Every renderer takes the same arguments, whether it needs them or not.
using renderer = render_outcome (*)(const void* data, SQLLEN length, const literal_context& ctx,
                                    std::string& out);

// The renderer for a C type; null for the types whose values are not sent (the intervals and
// everything unknown).
renderer renderer_for(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
      return narrow_text;
    case SQL_C_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return wide_text;
    case SQL_C_BINARY:
      return binary;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
      return integer<std::int16_t>;
    case SQL_C_USHORT:
      return integer<std::uint16_t>;
    case SQL_C_LONG:
    case SQL_C_SLONG:
      return integer<std::int32_t>;
    case SQL_C_ULONG:
      return integer<std::uint32_t>;
    case SQL_C_SBIGINT:
      return integer<std::int64_t>;
    case SQL_C_UBIGINT:
      return integer<std::uint64_t>;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
      return integer<std::int8_t>;
    case SQL_C_UTINYINT:
      return integer<std::uint8_t>;
    case SQL_C_BIT:
      return bit;
    case SQL_C_FLOAT:
      return floating<float>;
    case SQL_C_DOUBLE:
      return floating<double>;
    case SQL_C_NUMERIC:
      return numeric;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
      return date;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
      return time_of_day;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
      return timestamp;
    case SQL_C_GUID:
      return guid;
    default:
      return nullptr;
  }
}

// --- values held in chunks -----------------------------------------------------------------------

enum class chunk_kind { narrow_utf8, wide, binary, other };

chunk_kind kind_of(SQLSMALLINT c_type, const literal_context& ctx) {
  const renderer r = renderer_for(c_type);
  if (r == narrow_text)
    return ctx.narrow == nullptr || ctx.narrow->is_utf8() ? chunk_kind::narrow_utf8 : chunk_kind::other;
  if (r == wide_text) return chunk_kind::wide;
  if (r == binary) return chunk_kind::binary;
  return chunk_kind::other;
}

// The length of the longest prefix of UTF-8 text that does not end inside a character.
std::size_t whole_characters(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(s[n - back]);
    if (is_utf8_continuation(b)) continue;  // a continuation byte: look further back
    const std::size_t length = utf8_lead_length(b);
    return length > back ? n - back : n;
  }
  return n;  // no lead byte near the end: invalid, which the check then finds
}

// Turns the chunks of a character or binary value, one after the other, into the text inside
// its literal. A character cut between two chunks is carried over to the next.
class chunk_text {
 public:
  explicit chunk_text(chunk_kind kind) : kind_(kind) {}

  // The text for the next chunk, valid until the next call; false when the data is invalid.
  bool next(std::string_view chunk, bool last, std::string_view& text) {
    std::string_view in = chunk;
    if (!carry_.empty()) {
      joined_.assign(carry_);
      joined_.append(chunk);
      in = joined_;
    }
    switch (kind_) {
      case chunk_kind::narrow_utf8: {
        const std::size_t cut = last ? in.size() : whole_characters(in);
        text = in.substr(0, cut);
        carry_.assign(in.substr(cut));
        return is_valid_utf8(text);
      }
      case chunk_kind::wide: {
        const auto unit = static_cast<std::size_t>(app_wide_size());
        std::size_t units = in.size() / unit;
        // A high surrogate whose partner is in the next chunk waits for it.
        if (!last && unit == 2 && units > 0) {
          const char16_t u = unit_at(reinterpret_cast<const unsigned char*>(in.data()), units - 1);
          if (is_high_surrogate(u)) --units;
        }
        out_.clear();
        const auto* p = reinterpret_cast<const unsigned char*>(in.data());
        const bool ok = unit == 4 ? ucs4_to_utf8(p, units, out_) : utf16_to_utf8(p, units, out_);
        // At the end, a last partial unit is no unit, as for a value sent whole.
        carry_.assign(last ? std::string_view() : in.substr(units * unit));
        text = out_;
        return ok;
      }
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        out_.resize(2 * in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
          const auto b = static_cast<unsigned char>(in[i]);
          out_[2 * i] = hex[b >> 4];
          out_[2 * i + 1] = hex[b & 0xF];
        }
        carry_.clear();
        text = out_;
        return true;
      }
    }
  }

 private:
  chunk_kind kind_;
  std::string carry_, joined_, out_;
};

}  // namespace

render_outcome append_chunked_literal(SQLSMALLINT c_type, chunked_bytes& value,
                                      const literal_context& ctx, std::string& out,
                                      std::size_t room_after) {
  const chunk_kind kind = kind_of(c_type, ctx);
  if (value.chunk_count() < 2 || kind == chunk_kind::other) {
    const std::string bytes = value.joined();
    return append_literal(c_type, bytes.data(), static_cast<SQLLEN>(bytes.size()), ctx, out);
  }
  // With standard_conforming_strings off every literal takes the E'' form, which means the
  // same whether or not a backslash turns up in a later chunk.
  const bool e_form = !ctx.standard_conforming_strings;
  const std::string_view open = e_form ? "E'" : "'";
  const std::string_view hex_mark = kind == chunk_kind::binary ? (e_form ? "\\\\x" : "\\x") : "";
  const std::size_t chunks = value.chunk_count();

  // First the literal's length, every character checked; then the literal itself in one
  // allocation, each chunk given back once written: the value and its literal are never both
  // held whole.
  std::size_t length = open.size() + hex_mark.size() + 1;
  {
    chunk_text t(kind);
    std::string body;
    for (std::size_t i = 0; i < chunks; ++i) {
      std::string_view text;
      body.clear();
      if (!t.next(value.chunk(i), i + 1 == chunks, text) || !sql::append_literal_body(body, text, e_form))
        return render_outcome::not_convertible;
      length += body.size();
    }
  }
  out.reserve(out.size() + length + room_after);
  out.append(open);
  out.append(hex_mark);
  chunk_text t(kind);
  for (std::size_t i = 0; i < chunks; ++i) {
    std::string_view text;
    t.next(value.chunk(i), i + 1 == chunks, text);
    sql::append_literal_body(out, text, e_form);
    value.release_chunk(i);
  }
  out.push_back('\'');
  return render_outcome::ok;
}

render_outcome append_literal(SQLSMALLINT c_type, const void* data, SQLLEN length,
                              const literal_context& ctx, std::string& out) {
  const renderer render = renderer_for(c_type);
  return render != nullptr ? render(data, length, ctx, out) : render_outcome::unsupported;
}

bool renderable_c_type(SQLSMALLINT c_type) { return renderer_for(c_type) != nullptr; }
