#include "type_info.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "describe.h"
#include "descriptor.h"
#include "diag.h"
#include "driver_result.h"
#include "entry.h"
#include "handles.h"
#include "my_string.h"
#include "pg_types.h"
#include "trace.h"

namespace {

// A server type offered for CREATE TABLE: its entry in the type table, under its own name or
// (an integer type's auto-incrementing form) its serial name.
struct server_type {
  const char* name;        // TYPE_NAME: what CREATE TABLE takes
  const char* local_name;  // LOCAL_TYPE_NAME: the name the server shows for the type
  const pg_type& type;
  const pg_offer& offer;
  bool auto_unique;  // the serial form
};

// In the order that ranks types described as the same SQL type: the closest first. An integer
// type's serial form follows it.
constexpr std::uint32_t offered_types[] = {
    pg_oid::bool_,   pg_oid::int2,   pg_oid::int4,        pg_oid::int8,     pg_oid::numeric,
    pg_oid::float4,  pg_oid::float8, pg_oid::bpchar,      pg_oid::uuid,     pg_oid::varchar,
    pg_oid::text,    pg_oid::xml,    pg_oid::json,        pg_oid::jsonb,    pg_oid::bytea,
    pg_oid::date,    pg_oid::time,   pg_oid::timestamp,   pg_oid::timestamptz, pg_oid::interval,
    pg_oid::money,
};

std::vector<server_type> server_types() {
  std::vector<server_type> types;
  for (const std::uint32_t oid : offered_types) {
    const pg_type& t = *find_pg_type(oid);
    types.push_back({t.name, t.offer->local_name, t, *t.offer, false});
    const char* serial = t.offer->serial_name;
    if (serial != nullptr) types.push_back({serial, serial, t, *t.offer, true});
  }
  return types;
}

// The ODBC 3 code of a date or time type given by either version's code.
SQLSMALLINT odbc3_code(SQLSMALLINT type) {
  switch (type) {
    case SQL_DATE: return SQL_TYPE_DATE;
    case SQL_TIME: return SQL_TYPE_TIME;
    case SQL_TIMESTAMP: return SQL_TYPE_TIMESTAMP;
    default: return type;
  }
}

// The SQL type codes ODBC defines (SQL_ALL_TYPES included).
bool is_sql_type_code(SQLSMALLINT t) {
  return (t >= SQL_GUID && t <= SQL_VARCHAR) || (t >= SQL_TYPE_DATE && t <= SQL_TYPE_TIMESTAMP) ||
         (t >= SQL_INTERVAL_YEAR && t <= SQL_INTERVAL_MINUTE_TO_SECOND);
}

bool is_exact_numeric(SQLSMALLINT t) {
  return t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_BIGINT ||
         t == SQL_NUMERIC || t == SQL_DECIMAL;
}

bool is_numeric(SQLSMALLINT t) {
  return is_exact_numeric(t) || t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE;
}

bool is_character(SQLSMALLINT t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR ||
         t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

// Types with seconds, whose scale is the number of digits of their fraction.
bool has_seconds(SQLSMALLINT t) { return t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP; }

std::string number(std::int64_t n) { return std::to_string(n); }

std::optional<std::string> flag(bool applies, bool value) {
  if (!applies) return std::nullopt;
  return number(value ? SQL_TRUE : SQL_FALSE);
}

std::optional<std::string> text_of(const my_string_ptr& s) {
  if (!s) return std::nullopt;
  return my_string_to_utf8(s.get());
}

std::optional<std::string> text_of(const char* s) {
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}

desc_field described(const my_connection& conn, std::uint32_t oid, std::int32_t modifier) {
  desc_field r;
  describe_server_type(r, conn, oid, modifier);
  return r;
}

// A row of the answer, and what orders it.
struct type_row {
  SQLSMALLINT data_type = 0;
  bool closest = false;
  driver_row values;
};

type_row row_for(const my_connection& conn, const server_type& t) {
  const pg_offer& o = t.offer;
  const desc_field r = described(conn, t.type.oid, o.widest);
  const auto data_type = static_cast<SQLSMALLINT>(concise_type_of(conn, r));
  const SQLSMALLINT code = odbc3_code(data_type);
  constexpr std::uint64_t largest_size = 2147483647;
  const std::uint64_t size = std::min<std::uint64_t>(column_size(r), largest_size);
  std::optional<std::string> minimum_scale, maximum_scale;
  if (is_exact_numeric(code) || has_seconds(code)) {
    minimum_scale = number(described(conn, t.type.oid, o.narrowest).scale);
    maximum_scale = number(r.scale);
  }
  type_row row;
  row.data_type = data_type;
  row.closest = code == o.closest_for;
  row.values = {
      t.name,
      number(data_type),
      number(static_cast<std::int64_t>(size)),
      text_of(r.literal_prefix),
      text_of(r.literal_suffix),
      text_of(o.create_params),
      number(SQL_NULLABLE),
      number(o.case_sensitive && is_character(code) ? SQL_TRUE : SQL_FALSE),
      number(o.searchable),
      flag(is_numeric(code), o.is_unsigned),
      number(o.fixed_prec_scale && is_numeric(code) ? SQL_TRUE : SQL_FALSE),
      flag(is_numeric(code), t.auto_unique),
      t.local_name,
      minimum_scale,
      maximum_scale,
      number(r.type),
      r.type == SQL_DATETIME ? std::optional(number(r.datetime_interval_code)) : std::nullopt,
      r.num_prec_radix != 0 ? std::optional(number(r.num_prec_radix)) : std::nullopt,
      std::nullopt,  // no type is described as an SQL interval
  };
  return row;
}

// Names and affixes are short: a varchar of the server's name length (64, and 4 for the length
// word the modifier counts) holds them.
constexpr std::int32_t name_modifier = 64 + 4;

std::vector<driver_column> type_info_columns() {
  auto text = [](const char* name) { return driver_column{name, pg_oid::varchar, name_modifier}; };
  auto small = [](const char* name) { return driver_column{name, pg_oid::int2, -1}; };
  auto integer = [](const char* name) { return driver_column{name, pg_oid::int4, -1}; };
  return {text("TYPE_NAME"),         small("DATA_TYPE"),        integer("COLUMN_SIZE"),
          text("LITERAL_PREFIX"),    text("LITERAL_SUFFIX"),    text("CREATE_PARAMS"),
          small("NULLABLE"),         small("CASE_SENSITIVE"),   small("SEARCHABLE"),
          small("UNSIGNED_ATTRIBUTE"), small("FIXED_PREC_SCALE"), small("AUTO_UNIQUE_VALUE"),
          text("LOCAL_TYPE_NAME"),   small("MINIMUM_SCALE"),    small("MAXIMUM_SCALE"),
          small("SQL_DATA_TYPE"),    small("SQL_DATETIME_SUB"), integer("NUM_PREC_RADIX"),
          small("INTERVAL_PRECISION")};
}

}  // namespace

SQLRETURN get_type_info(my_statement& stmt, SQLSMALLINT data_type) {
  if (!is_sql_type_code(data_type)) {
    post_c_error(&stmt, "HY004", 0, nullptr);
    return SQL_ERROR;
  }
  const my_connection& conn = *stmt.connection;
  std::vector<type_row> rows;
  for (const server_type& t : server_types()) {
    type_row row = row_for(conn, t);
    // A date or time type asked for by either version's code: a driver manager may pass an
    // ODBC 2 application's SQL_DATE on as SQL_TYPE_DATE.
    if (data_type == SQL_ALL_TYPES || odbc3_code(row.data_type) == odbc3_code(data_type))
      rows.push_back(std::move(row));
  }
  // By DATA_TYPE, then the type that maps most closely, then the table's order.
  std::stable_sort(rows.begin(), rows.end(), [](const type_row& a, const type_row& b) {
    if (a.data_type != b.data_type) return a.data_type < b.data_type;
    return a.closest && !b.closest;
  });
  std::vector<driver_row> values;
  values.reserve(rows.size());
  for (type_row& row : rows) values.push_back(std::move(row.values));
  set_driver_result(&stmt, type_info_columns(), std::move(values));
  return SQL_SUCCESS;
}

SQLRETURN type_info_entry(SQLHSTMT handle, SQLSMALLINT data_type, bool wide) {
  const char* name = wide ? "SQLGetTypeInfoW" : "SQLGetTypeInfo";
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "%s: statement_handle=%p, data_type=%d", name, handle,
          static_cast<int>(data_type));
    const SQLRETURN rc = get_type_info(stmt, data_type);
    trace(&stmt, LOG_EXIT, "%s: return value=%d", name, static_cast<int>(rc));
    return rc;
  });
}
