// Conversion of the current row's values to application types, and SQLGetData.
//
// Every server value is stored as the text the server sent (UTF-8, the connection's client
// encoding on the wire). Character, wide-character and binary targets can be read in pieces:
// the storage's read_offset counts the bytes of the stored text already delivered, and a value
// delivered completely is marked `missing` so that the next call on the column answers
// SQL_NO_DATA. Every other target delivers the value in one call.

#include "my_data.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "charset.h"
#include "copy_out.h"
#include "descriptor.h"
#include "my_data_internal.h"
#include "protocol_state.h"
#include "trace.h"

// --- the call being served ------------------------------------------------------------------

SQLRETURN get_data_call::fail(diag_state state, const char* detail) const {
  if (detail != nullptr)
    post_c_error_ext(stmt, state, 0, column, "%s", detail);
  else
    post_c_error_ext(stmt, state, 0, column, nullptr);
  const char* s = state.entry().sqlstate;
  return s[0] == '0' && s[1] == '1' ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

std::string_view trim_spaces(std::string_view text) {
  constexpr std::string_view spaces = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

namespace {

// --- how the stored text becomes output units -------------------------------------------------
//
// An encoding reads the stored text from some position on and produces output units (bytes or
// UTF-16 units). It answers three questions: how many units the rest of the value makes
// (`measure`, -1 when the stored text is malformed), and which whole characters (or bytes)
// fit in `room` units (`take`), or all of them (`whole`).

template <class String>
struct piece {
  String text;
  std::size_t consumed = 0;  // bytes of stored text that made `text`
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

// The server's UTF-8 bytes unchanged: the pieces are views of the stored text, never copies.
struct utf8_text {
  using string = std::string_view;
  static constexpr std::size_t unit_size = 1;
  static constexpr SQLLEN terminator = 1;

  std::int64_t measure(std::string_view src) const { return static_cast<std::int64_t>(src.size()); }
  piece<string> take(std::string_view src, std::int64_t room) const {
    std::size_t n = std::min(src.size(), static_cast<std::size_t>(room));
    // never end inside a sequence: give back at most three continuation bytes
    for (int k = 0;
         k < 3 && n > 0 && n < src.size() && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80;
         ++k)
      --n;
    return {src.substr(0, n), n};
  }
  piece<string> whole(std::string_view src) const { return {src, src.size()}; }
  void write(void* dst, SQLLEN capacity, string t) const {
    copy_out_narrow_piece(dst, capacity, t, narrow_encoding::utf8);
  }
};

// The application's client character set, through the connection's converter.
struct client_text {
  my_connection* conn;
  using string = std::string;
  static constexpr std::size_t unit_size = 1;
  static constexpr SQLLEN terminator = 1;

  std::int64_t measure(std::string_view src) const {
    return static_cast<std::int64_t>(convert_from_utf8_to_client_encoding(conn, src).size());
  }
  // Character by character: a character of the client set may take any number of bytes, and
  // only the converter knows how many.
  piece<string> take(std::string_view src, std::int64_t room) const {
    piece<string> p;
    while (p.consumed < src.size()) {
      const std::size_t n = sequence_length(src.substr(p.consumed));
      const std::string c = convert_from_utf8_to_client_encoding(conn, src.substr(p.consumed, n));
      if (static_cast<std::int64_t>(p.text.size() + c.size()) > room) break;
      p.text += c;
      p.consumed += n;
    }
    return p;
  }
  piece<string> whole(std::string_view src) const {
    return {convert_from_utf8_to_client_encoding(conn, src), src.size()};
  }
  void write(void* dst, SQLLEN capacity, const string& t) const {
    copy_out_narrow_piece(dst, capacity, t);
  }
};

// UTF-16 code units; a character outside the basic plane is a surrogate pair and is never
// split between two pieces.
struct utf16_text {
  using string = std::u16string;
  static constexpr std::size_t unit_size = sizeof(SQLWCHAR);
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
  piece<string> take(std::string_view src, std::int64_t room) const {
    piece<string> p;
    char16_t units[2];
    int count = 0;
    while (p.consumed < src.size()) {
      const std::size_t n = decode(src.substr(p.consumed), units, &count);
      if (static_cast<std::int64_t>(p.text.size()) + count > room) break;
      p.text.append(units, static_cast<std::size_t>(count));
      p.consumed += n;
    }
    return p;
  }
  piece<string> whole(std::string_view src) const {
    return take(src, static_cast<std::int64_t>(src.size()) * 2);
  }
  void write(void* dst, SQLLEN capacity, const string& t) const {
    copy_out_wide_piece(dst, capacity, t);
  }
};

// Binary data: no terminator, and the stored text is decoded to bytes.
struct binary_base {
  using string = std::string;
  static constexpr std::size_t unit_size = 1;
  static constexpr SQLLEN terminator = 0;
  void write(void* dst, SQLLEN capacity, std::string_view t) const {
    copy_out_binary(dst, capacity, t);
  }
};

// Bytes as they are stored (a value of any type but bytea), as views of the stored text.
struct raw_bytes : binary_base {
  using string = std::string_view;
  std::int64_t measure(std::string_view src) const { return static_cast<std::int64_t>(src.size()); }
  piece<string> take(std::string_view src, std::int64_t room) const {
    const std::size_t n = std::min(src.size(), static_cast<std::size_t>(room));
    return {src.substr(0, n), n};
  }
  piece<string> whole(std::string_view src) const { return {src, src.size()}; }
  void write(void* dst, SQLLEN capacity, string t) const { copy_out_binary(dst, capacity, t); }
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea in the server's hex output, after its "\x" prefix: two hex digits per byte.
struct hex_bytes : binary_base {
  std::int64_t measure(std::string_view src) const {
    return src.size() % 2 == 0 ? static_cast<std::int64_t>(src.size() / 2) : -1;
  }
  piece<string> take(std::string_view src, std::int64_t room) const {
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
    return take(src, static_cast<std::int64_t>(src.size() / 2));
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
  piece<string> take(std::string_view src, std::int64_t room) const {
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
    return take(src, static_cast<std::int64_t>(src.size()));
  }
};

// --- pieces ---------------------------------------------------------------------------------

// Delivers the value from where the previous call stopped. `start` is where the data begins in
// the stored text (after a prefix that is not part of it). `limit_bytes` (0: none) is the most
// that is ever delivered of the value; data beyond it is dropped without a warning and the
// length reported is that of the data up to the limit.
template <class Encoding>
SQLRETURN deliver_pieces(const get_data_call& c, data_storage& st, std::string_view value,
                         std::size_t start, const Encoding& enc, std::int64_t limit_bytes) {
  constexpr auto unit = static_cast<std::int64_t>(Encoding::unit_size);
  start = std::min(start, value.size());
  const std::size_t offset = std::clamp(
      static_cast<std::size_t>(std::max<std::int64_t>(st.read_offset, 0)), start, value.size());
  std::string_view rest = value.substr(offset);
  std::int64_t total = enc.measure(rest);
  if (total < 0) return c.fail("22018", "the stored value is not in the server's bytea form");
  if (limit_bytes > 0) {
    const std::int64_t before = enc.measure(value.substr(start, offset - start));
    const std::int64_t left = std::max<std::int64_t>(limit_bytes / unit - before, 0);
    if (total > left) {
      auto kept = enc.take(rest, left);
      if (kept.invalid)
        return c.fail("22018", "the stored value is not in the server's bytea form");
      rest = rest.substr(0, kept.consumed);
      total = static_cast<std::int64_t>(kept.text.size());
    }
  }
  c.report_length(total * unit);
  if (c.target == nullptr) return SQL_SUCCESS;  // the length only; the value stays unread

  const SQLLEN capacity = c.buffer_length / static_cast<SQLLEN>(unit);
  const std::int64_t room = capacity - Encoding::terminator;
  if (room < 0) return c.fail("01004");  // not even the terminator fits: nothing is written
  auto p = total <= room ? enc.whole(rest) : enc.take(rest, room);
  if (p.invalid) return c.fail("22018", "the stored value is not in the server's bytea form");
  enc.write(c.target, capacity, p.text);
  if (p.consumed == rest.size()) {
    st.read_offset = static_cast<std::int64_t>(value.size());
    st.missing = true;
    return SQL_SUCCESS;
  }
  st.read_offset = static_cast<std::int64_t>(offset + p.consumed);
  return c.fail("01004");
}

constexpr std::int32_t bytea_oid = 17;
constexpr std::int32_t bool_oid = 16;

bool is_binary_sql_type(std::int32_t t) {
  return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

bool has_hex_prefix(std::string_view value) {
  return value.size() >= 2 && value.substr(0, 2) == "\\x";
}

// The most of a character value ever delivered: SQL_ATTR_MAX_LENGTH, and LimitLong when
// HideRTrunc asks for long values to end there silently. 0: no limit.
std::int64_t character_limit(const my_statement* stmt) {
  std::int64_t limit = static_cast<std::int64_t>(stmt->attrs.max_length);
  const my_connection* conn = stmt->connection;
  if (conn != nullptr && conn->hide_rtrunc != 0 && conn->limit_long > 0)
    limit = limit > 0 ? std::min<std::int64_t>(limit, conn->limit_long) : conn->limit_long;
  return limit;
}

bool converts_to_client_set(const my_connection* conn) {
  return conn != nullptr && conn->conv_to_utf == 0 && conn->pg != nullptr &&
         conn->pg->utf8_to_client.is_open();
}

SQLRETURN to_character(const get_data_call& c, const desc_field& rec, data_storage& st,
                       std::string_view value, bool wide) {
  // A byte string read as characters gives its hex digits, without the server's "\x".
  const std::size_t start =
      rec.mysql_type == bytea_oid && is_binary_sql_type(rec.concise_type) && has_hex_prefix(value)
          ? 2
          : 0;
  const std::int64_t limit = character_limit(c.stmt);
  my_connection* conn = c.stmt->connection;
  if (wide) {
    // UTF-16 unless the application asked for UTF-8 in its wide buffers.
    if (conn == nullptr || (conn->conv_w_to_utf == 0 && conn->wchar_type == 1))
      return deliver_pieces(c, st, value, start, utf16_text{}, limit);
    return deliver_pieces(c, st, value, start, utf8_text{}, limit);
  }
  if (converts_to_client_set(conn))
    return deliver_pieces(c, st, value, start, client_text{conn}, limit);
  return deliver_pieces(c, st, value, start, utf8_text{}, limit);
}

SQLRETURN to_binary(const get_data_call& c, const desc_field& rec, data_storage& st,
                    std::string_view value) {
  const auto limit = static_cast<std::int64_t>(c.stmt->attrs.max_length);
  if (rec.mysql_type != bytea_oid) return deliver_pieces(c, st, value, 0, raw_bytes{}, limit);
  if (has_hex_prefix(value)) return deliver_pieces(c, st, value, 2, hex_bytes{}, limit);
  return deliver_pieces(c, st, value, 0, escaped_bytes{}, limit);
}

// Column 0: the row's bookmark number.
SQLRETURN bookmark_value(const get_data_call& c, SQLSMALLINT target_type) {
  const std::int64_t bookmark = c.stmt->row_bookmark;
  switch (target_type) {
    case SQL_C_UBIGINT:
    case SQL_C_SBIGINT:
      c.write_fixed(&bookmark, sizeof bookmark);
      return SQL_SUCCESS;
    case SQL_C_BINARY: {  // the variable-length bookmark: four bytes
      const auto b = static_cast<std::int32_t>(bookmark);
      c.report_length(sizeof b);
      const std::string_view bytes(reinterpret_cast<const char*>(&b), sizeof b);
      return copy_out_binary(c.target, c.buffer_length, bytes).truncated ? c.fail("01004")
                                                                         : SQL_SUCCESS;
    }
    case SQL_C_CHAR: {
      const std::string text = std::to_string(bookmark);
      c.report_length(static_cast<std::int64_t>(text.size()));
      return copy_out_narrow(c.target, c.buffer_length, text) ? c.fail("01004") : SQL_SUCCESS;
    }
    default:
      if (is_integer_target(target_type))
        return convert_to_integer(c, target_type, std::to_string(bookmark));
      return c.fail("07006");
  }
}

bool is_supported_target(SQLSMALLINT t) {
  switch (t) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_NUMERIC:
    case SQL_C_GUID:
      return true;
    default:
      return is_integer_target(t) || is_datetime_target(t);
  }
}

// --- which conversions ODBC allows ------------------------------------------------------------
//
// The column's SQL type (its IRD concise type) decides which C types it converts to, as the
// ODBC conversion tables have it. Character data converts to every target (the text then has
// to be a literal of the target: 22018 otherwise); character, wide and binary targets take
// every column. The others, 07006 for every target they do not list:
//   numbers (bit, integers, numeric, floating point)  numbers
//   date                                               date, timestamp
//   time                                               time, timestamp
//   timestamp                                          date, time, timestamp
//   binary                                             nothing else
//   GUID                                               GUID

enum class target_kind { text, number, date, time, timestamp, guid };

target_kind kind_of_target(SQLSMALLINT t) {
  switch (t) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY: return target_kind::text;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: return target_kind::date;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: return target_kind::time;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: return target_kind::timestamp;
    case SQL_C_GUID: return target_kind::guid;
    default: return target_kind::number;
  }
}

bool conversion_allowed(std::int32_t column_type, SQLSMALLINT target_type) {
  const target_kind t = kind_of_target(target_type);
  if (t == target_kind::text) return true;
  switch (column_type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL: return t == target_kind::number;
    case SQL_DATE:
    case SQL_TYPE_DATE: return t == target_kind::date || t == target_kind::timestamp;
    case SQL_TIME:
    case SQL_TYPE_TIME: return t == target_kind::time || t == target_kind::timestamp;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      return t == target_kind::date || t == target_kind::time || t == target_kind::timestamp;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return false;
    case SQL_GUID: return t == target_kind::guid;
    default: return true;  // character data
  }
}

// SQL_C_GUID from the text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (hex digits of either
// case, optionally in braces); 22018 for any other text.
SQLRETURN convert_to_guid(const get_data_call& c, std::string_view text) {
  text = trim_spaces(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    text = text.substr(1, 36);
  if (text.size() != 36) return c.fail("22018");
  unsigned char bytes[16];
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return c.fail("22018");
      ++i;
      continue;
    }
    const int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return c.fail("22018");
    bytes[n++] = static_cast<unsigned char>(hi << 4 | lo);
    i += 2;
  }
  SQLGUID g{};
  g.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
            static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, sizeof g.Data4);
  c.write_fixed(&g, sizeof g);
  return SQL_SUCCESS;
}

}  // namespace

void map_bool(const my_statement* stmt, desc_field& record) {
  data_storage& st = record.storage;
  if (record.mysql_type != bool_oid || st.isnull || st.data_type != 1 || st.value.empty()) return;
  if (stmt->connection != nullptr && stmt->connection->old_bool != 0) return;
  if (st.value[0] == 't')
    st.value[0] = '1';
  else if (st.value[0] == 'f')
    st.value[0] = '0';
}

SQLRETURN my_get_data(my_statement* stmt, int column, SQLSMALLINT target_type, SQLPOINTER target,
                      SQLLEN buffer_length, SQLLEN* indicator, SQLLEN* octet_length_ptr) {
  const get_data_call c{stmt,      column,
                        target,    buffer_length,
                        indicator, octet_length_ptr == indicator ? nullptr : octet_length_ptr};
  if (column == 0) {
    if (target_type == SQL_ARD_TYPE && stmt->ard != nullptr)
      target_type = static_cast<SQLSMALLINT>(stmt->ard->bookmark.concise_type);
    if (target_type == SQL_C_DEFAULT) target_type = SQL_C_UBIGINT;
    return bookmark_value(c, target_type);
  }
  if (column < 0 || stmt->ird == nullptr || column > stmt->ird->count()) return c.fail("07009");
  desc_field& rec = stmt->ird->records[static_cast<std::size_t>(column - 1)];
  data_storage& st = rec.storage;
  if (st.missing || st.data_type == 0) return SQL_NO_DATA;

  if (target_type == SQL_ARD_TYPE) {
    if (stmt->ard == nullptr || column > stmt->ard->count()) return c.fail("HY003");
    target_type = static_cast<SQLSMALLINT>(
        stmt->ard->records[static_cast<std::size_t>(column - 1)].concise_type);
  }
  if (target_type == SQL_C_DEFAULT)
    target_type = static_cast<SQLSMALLINT>(my_map_default(rec.concise_type, 0));
  if (!is_supported_target(target_type)) return c.fail("07006");

  if (st.isnull) {
    if (c.indicator == nullptr) return c.fail("22002");
    *c.indicator = SQL_NULL_DATA;
    if (c.octet_length != nullptr) *c.octet_length = 0;
    st.missing = true;
    return SQL_SUCCESS;
  }

  // A NULL converts to every target; a value only to those its column's type allows.
  if (!conversion_allowed(rec.concise_type, target_type)) return c.fail("07006");
  map_bool(stmt, rec);
  const std::string_view value(
      st.value.data(), std::min(st.value.size(), static_cast<std::size_t>(
                                                     std::max<std::int64_t>(st.alloc_length, 0))));
  SQLRETURN rc;
  switch (target_type) {
    case SQL_C_CHAR:
      return to_character(c, rec, st, value, false);
    case SQL_C_WCHAR:
      return to_character(c, rec, st, value, true);
    case SQL_C_BINARY:
      return to_binary(c, rec, st, value);
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
      rc = convert_to_floating(c, target_type, value);
      break;
    case SQL_C_NUMERIC:
      rc = convert_to_numeric(c, value);
      break;
    case SQL_C_GUID:
      rc = convert_to_guid(c, value);
      break;
    default:
      rc = is_integer_target(target_type) ? convert_to_integer(c, target_type, value)
                                          : convert_to_datetime(c, target_type, value);
      break;
  }
  // A fixed-size value is delivered whole: the next call on the column has nothing left. A
  // value that did not convert stays readable (as another type, for instance).
  if (rc != SQL_ERROR) st.missing = true;
  return rc;
}

// --- SQLGetData -----------------------------------------------------------------------------

namespace {

SQLRETURN get_data(my_statement& st, SQLUSMALLINT column, SQLSMALLINT target_type,
                   SQLPOINTER target, SQLLEN buffer_length, SQLLEN* indicator) {
  if (st.async_operation != 0) {
    trace(&st, LOG_ERROR, "SQLGetData: invalid async operation %d", st.async_operation);
    post_c_error(&st, "HY010", 0, nullptr);
    return SQL_ERROR;
  }
  if (st.row_valid == 0) {
    trace(&st, LOG_ERROR, "SQLGetData: no current row");
    post_c_error(&st, "24000", 0, nullptr);
    return SQL_ERROR;
  }
  if (column == 0) {
    if (st.attrs.use_bookmarks == SQL_UB_OFF) {
      post_c_error_ext(&st, "07009", 0, 0, "bookmarks are not in use");
      return SQL_ERROR;
    }
    if (target_type != SQL_C_UBIGINT && target_type != SQL_C_VARBOOKMARK) {
      post_c_error_ext(&st, "HY003", 0, 0, nullptr);
      return SQL_ERROR;
    }
    return my_get_data(&st, 0, target_type, target, buffer_length, indicator, nullptr);
  }
  if (st.ird == nullptr || column > get_field_count(st.ird)) {
    trace(&st, LOG_ERROR, "Invalid descriptor index %d", static_cast<int>(column));
    post_c_error_ext(&st, "07009", 0, column, nullptr);
    return SQL_ERROR;
  }
  if (target_type == SQL_C_DEFAULT) {
    const auto& rec = st.ird->records[static_cast<std::size_t>(column - 1)];
    target_type = static_cast<SQLSMALLINT>(my_map_default(rec.concise_type, 0));
  }
  return my_get_data(&st, column, target_type, target, buffer_length, indicator, nullptr);
}

}  // namespace

SQLRETURN get_data_entry(my_statement& st, SQLUSMALLINT column, SQLSMALLINT target_type,
                         SQLPOINTER target, SQLLEN buffer_length, SQLLEN* indicator) {
  trace(&st, LOG_ENTRY,
        "SQLGetData: statement_handle=%p, column_number=%d, target_type=%d, target_value=%p, "
        "buffer_length=%d, strlen_or_ind = %p",
        static_cast<void*>(&st), static_cast<int>(column), static_cast<int>(target_type), target,
        static_cast<int>(buffer_length), static_cast<void*>(indicator));
  const SQLRETURN rc = get_data(st, column, target_type, target, buffer_length, indicator);
  trace(&st, LOG_EXIT, "SQLGetData: return value=%d", static_cast<int>(rc));
  return rc;
}
