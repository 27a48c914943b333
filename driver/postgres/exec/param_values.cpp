/*
 * Reads one row of the application's bound parameters out of the APD and its records. place_of
 * finds where the row's value, indicator and length live, for row-wise or column-wise binding.
 * value_of turns those places into a param_value: null, waiting for data at execution, a bad
 * length, or data with its byte length. The remaining helpers classify C types, SQL types and
 * parameter directions, and choose the server type a parameter is declared with.
 */
#include "param_values.h"

#include <algorithm>
#include <cstdint>

#include "unaligned.h"

namespace {

// Steps are in bytes, so base, offset and row stride are added as integers; a null base stays null
// so that unbound indicator or length pointers stay absent.
template <class T>
T* stepped(T* base, SQLLEN offset, SQLULEN row, SQLULEN step) {
  if (base == nullptr) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(base) + static_cast<std::uintptr_t>(offset) + row * step;
  return reinterpret_cast<T*>(address);
}

}  // namespace

bool is_data_at_exec(SQLLEN indicator) {
  // SQL_LEN_DATA_AT_EXEC(n) is SQL_LEN_DATA_AT_EXEC_OFFSET minus n, so every such length lies at
  // or below the offset.
  return indicator == SQL_DATA_AT_EXEC || indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

bool sends_value(const desc_field& rec) {
  return rec.param_type != SQL_PARAM_OUTPUT && rec.param_type != SQL_PARAM_OUTPUT_STREAM;
}

bool receives_value(const desc_field& rec) {
  // Output streams are left out: their values are not taken from the result row.
  return rec.param_type == SQL_PARAM_OUTPUT || rec.param_type == SQL_PARAM_INPUT_OUTPUT;
}

bool is_character(SQLSMALLINT c_type) {
  return c_type == SQL_C_CHAR || c_type == SQL_VARCHAR || c_type == SQL_LONGVARCHAR ||
         c_type == SQL_C_WCHAR || c_type == SQL_WVARCHAR || c_type == SQL_WLONGVARCHAR;
}

bool is_wide(SQLSMALLINT c_type) {
  return c_type == SQL_C_WCHAR || c_type == SQL_WVARCHAR || c_type == SQL_WLONGVARCHAR;
}

bool is_binary_sql_type(const desc_field& rec) {
  return rec.target_type == SQL_BINARY || rec.target_type == SQL_VARBINARY ||
         rec.target_type == SQL_LONGVARBINARY;
}

SQLLEN c_type_size(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_NUMERIC: return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: return 4;
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: return 2;
    case SQL_C_DOUBLE: case SQL_C_SBIGINT: case SQL_C_UBIGINT: return 8;
    // The date and time structures are three 16-bit fields each, 6 bytes.
    case SQL_C_DATE: case SQL_C_TYPE_DATE: case SQL_C_TIME: case SQL_C_TYPE_TIME: return 6;
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_BIT: return 1;
    case SQL_C_GUID: return sizeof(SQLGUID);
    default: return 0;
  }
}

bool is_variable_size(SQLSMALLINT c_type) { return is_character(c_type) || c_type == SQL_C_BINARY; }

value_place place_of(const my_descriptor& apd, const desc_field& rec, SQLULEN row) {
  const SQLLEN offset = apd.bind_offset_ptr != nullptr ? *apd.bind_offset_ptr : 0;
  const SQLULEN row_size = apd.bind_type;  // 0: column-wise
  value_place p;
  // Column-wise, values step by octet_length and indicators by sizeof(SQLLEN): with octet_length
  // 10, row 3 and no offset, the value is at data_ptr+30 and the indicator at indicator_ptr+24.
  const SQLULEN element = row_size != 0 ? row_size : static_cast<SQLULEN>(std::max<SQLLEN>(rec.octet_length, 0));
  p.data = stepped(static_cast<const char*>(rec.data_ptr), offset, row, element);
  const SQLULEN length_step = row_size != 0 ? row_size : sizeof(SQLLEN);
  p.indicator = stepped(rec.indicator_ptr, offset, row, length_step);
  p.octet_length = stepped(rec.octet_length_ptr, offset, row, length_step);
  return p;
}

param_value value_of(const my_descriptor& apd, const desc_field& rec, SQLULEN row) {
  const value_place p = place_of(apd, rec, row);
  param_value v;
  if (p.indicator != nullptr) {
    const auto indicator = read_unaligned<SQLLEN>(p.indicator);
    // A null value, like an absent data pointer below, comes back as the default-built
    // param_value.
    if (indicator == SQL_NULL_DATA) return v;
    if (is_data_at_exec(indicator)) {
      v.kind = value_kind::at_execution;
      return v;
    }
  }
  if (p.data == nullptr) return v;
  v.kind = value_kind::data;
  v.data = p.data;
  const auto c_type = static_cast<SQLSMALLINT>(rec.concise_type);
  // The octet length takes precedence; the indicator serves when no octet-length pointer is bound.
  const SQLLEN* length = p.octet_length != nullptr ? p.octet_length : p.indicator;
  if (length != nullptr)
    v.length = read_unaligned<SQLLEN>(length);
  else
    v.length = is_character(c_type) ? SQL_NTS : rec.octet_length;
  // SQL_NTS only means something for character data; fixed-size and binary values fall back to the
  // record's octet length.
  if (v.length == SQL_NTS && !is_character(c_type)) v.length = rec.octet_length;
  // Any other negative length means no bytes can be read, so the value is marked bad_length
  // instead of being sent.
  if (v.length < 0 && v.length != SQL_NTS) v.kind = value_kind::bad_length;
  return v;
}

bool row_ignored(const my_descriptor& apd, SQLULEN row) {
  // The status array is indexed by row alone; the bind offset does not apply to it.
  return apd.array_status_ptr != nullptr && apd.array_status_ptr[row] == SQL_PARAM_IGNORE;
}

const char* declared_server_type(const desc_field& rec) {
  switch (rec.target_type) {
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return "bytea";
    case SQL_BIT: return "boolean";
    // Numbers take the types the server gives the same numbers written as literals: integers
    // are int4 (int8 when bound as BIGINT), every other number is numeric, which every
    // numeric type and function accepts.
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER: return "int4";
    case SQL_BIGINT: return "int8";
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL: return "numeric";
    case SQL_DATE:
    case SQL_TYPE_DATE: return "date";
    case SQL_TIME:
    case SQL_TYPE_TIME: return "time";
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return "timestamp";
    case SQL_GUID: return "uuid";
    // unknown lets the server take the type from where the parameter stands.
    default: return "unknown";
  }
}
