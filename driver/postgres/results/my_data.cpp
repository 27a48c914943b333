// Conversion of the current row's values to application types, and SQLGetData.
//
// Every server value is stored as the text the server sent (UTF-8, the connection's client
// encoding on the wire). Character, wide-character and binary targets can be read in pieces
// (my_data_text.cpp); every other target delivers the value in one call.

#include "my_data.h"

#include "entry.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "copy_out.h"
#include "descriptor.h"
#include "my_data_internal.h"
#include "pg_types.h"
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
  // Every white-space character is at most ' ': a value that starts and ends above it (every
  // value the server prints) has nothing to trim.
  if (!text.empty() && static_cast<unsigned char>(text.front()) > ' ' &&
      static_cast<unsigned char>(text.back()) > ' ')
    return text;
  const std::size_t first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

namespace {

// Column 0: the row's bookmark number (kept out of the column path).
[[gnu::noinline]] SQLRETURN bookmark_value(const get_data_call& c, SQLSMALLINT target_type) {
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
  if (static_cast<std::uint32_t>(record.mysql_type) != pg_oid::bool_ || st.isnull || st.data_type != 1 || st.value.empty()) return;
  if (stmt->connection != nullptr && stmt->connection->settings.old_bool != 0) return;
  if (st.value[0] == 't')
    st.value.set_byte(0, '1');
  else if (st.value[0] == 'f')
    st.value.set_byte(0, '0');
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
  // Whether the target is one the driver converts to and the column's type allows depends on
  // the two types alone: the pair last found good for the column needs no second look.
  const bool checked = rec.checked_target == target_type && rec.checked_type == rec.concise_type;
  if (!checked && !is_supported_target(target_type)) return c.fail("07006");

  if (st.isnull) {
    if (c.indicator == nullptr) return c.fail("22002");
    write_unaligned(c.indicator, SQLLEN{SQL_NULL_DATA});
    if (c.octet_length != nullptr) write_unaligned(c.octet_length, SQLLEN{0});
    st.missing = true;
    return SQL_SUCCESS;
  }

  // A NULL converts to every target; a value only to those its column's type allows.
  if (!checked) {
    if (!conversion_allowed(rec.concise_type, target_type)) return c.fail("07006");
    rec.checked_target = target_type;
    rec.checked_type = rec.concise_type;
  }
  if (static_cast<std::uint32_t>(rec.mysql_type) == pg_oid::bool_) map_bool(stmt, rec);
  const std::string_view value(
      st.value.data(), std::min(st.value.size(), static_cast<std::size_t>(
                                                     std::max<std::int64_t>(st.alloc_length, 0))));
  SQLRETURN rc;
  switch (target_type) {
    case SQL_C_CHAR:
      return convert_to_character(c, rec, st, value, false);
    case SQL_C_WCHAR:
      return convert_to_character(c, rec, st, value, true);
    case SQL_C_BINARY:
      return convert_to_binary(c, rec, st, value);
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

SQLRETURN get_column_data(my_statement& st, SQLUSMALLINT column, SQLSMALLINT target_type,
                          SQLPOINTER target, SQLLEN buffer_length, SQLLEN* indicator) {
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
