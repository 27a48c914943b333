#include "type_info.h"

#include <algorithm>
#include <array>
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

// Type modifiers as the server keeps them: a length n is n + 4, numeric(p, s) is (p << 16 | s) + 4.
constexpr std::int32_t length_modifier(std::int32_t n) { return n + 4; }
constexpr std::int32_t numeric_modifier(std::int32_t precision, std::int32_t scale) {
  return (precision << 16 | scale) + 4;
}
// The longest char(n) and varchar(n) and the widest numeric(p, s) the server declares.
constexpr std::int32_t longest_text = 10485760;
constexpr std::int32_t widest_numeric = 1000;

// A server type offered for CREATE TABLE. Its sizes, SQL type codes and literal affixes are not
// written here: they are those of a column of the type as the driver describes it
// (describe_server_type), so that they always agree with SQLDescribeCol and SQLColAttribute
// and follow the connection's settings.
struct server_type {
  const char* name;        // TYPE_NAME: what CREATE TABLE takes
  const char* local_name;  // LOCAL_TYPE_NAME: the name the server shows for the type
  std::uint32_t oid;
  std::int32_t widest = -1;      // the type modifier of its widest column (-1: none)
  std::int32_t narrowest = -1;   // and of the column with the fewest decimals
  const char* create_params = nullptr;
  // The SQL type this server type is the closest match for: other server types described as
  // that SQL type come after it.
  SQLSMALLINT closest_for = 0;
  bool case_sensitive = false;  // text compared with its case (for character types only)
  SQLSMALLINT searchable = SQL_PRED_BASIC;
  bool is_unsigned = false;      // for numeric types only
  bool fixed_prec_scale = false;  // (money) for numeric types only
  bool auto_unique = false;       // for numeric types only
};

// In the order that ranks types described as the same SQL type: the closest first.
const std::array<server_type, 24> server_types = {{
    // read as the numbers 0 and 1
    {.name = "bool", .local_name = "boolean", .oid = pg_oid::bool_, .closest_for = SQL_TINYINT,
     .is_unsigned = true},
    {.name = "int2", .local_name = "smallint", .oid = pg_oid::int2, .closest_for = SQL_SMALLINT},
    {.name = "smallserial", .local_name = "smallserial", .oid = pg_oid::int2, .closest_for = SQL_SMALLINT,
     .auto_unique = true},
    {.name = "int4", .local_name = "integer", .oid = pg_oid::int4, .closest_for = SQL_INTEGER},
    {.name = "serial", .local_name = "serial", .oid = pg_oid::int4, .closest_for = SQL_INTEGER,
     .auto_unique = true},
    {.name = "int8", .local_name = "bigint", .oid = pg_oid::int8, .closest_for = SQL_BIGINT},
    {.name = "bigserial", .local_name = "bigserial", .oid = pg_oid::int8, .closest_for = SQL_BIGINT,
     .auto_unique = true},
    {.name = "numeric", .local_name = "numeric", .oid = pg_oid::numeric,
     .widest = numeric_modifier(widest_numeric, widest_numeric),
     .narrowest = numeric_modifier(widest_numeric, 0), .create_params = "precision,scale",
     .closest_for = SQL_NUMERIC},
    {.name = "float4", .local_name = "real", .oid = pg_oid::float4, .closest_for = SQL_REAL},
    {.name = "float8", .local_name = "double precision", .oid = pg_oid::float8, .closest_for = SQL_DOUBLE},
    {.name = "bpchar", .local_name = "character", .oid = pg_oid::bpchar,
     .widest = length_modifier(longest_text), .create_params = "max. length",
     .closest_for = SQL_CHAR, .case_sensitive = true, .searchable = SQL_SEARCHABLE},
    {.name = "uuid", .local_name = "uuid", .oid = pg_oid::uuid},
    {.name = "varchar", .local_name = "character varying", .oid = pg_oid::varchar,
     .widest = length_modifier(longest_text), .create_params = "max. length",
     .closest_for = SQL_VARCHAR, .case_sensitive = true, .searchable = SQL_SEARCHABLE},
    {.name = "text", .local_name = "text", .oid = pg_oid::text, .closest_for = SQL_LONGVARCHAR,
     .case_sensitive = true, .searchable = SQL_SEARCHABLE},
    // xml and json values have no comparison operators
    {.name = "xml", .local_name = "xml", .oid = pg_oid::xml, .searchable = SQL_PRED_NONE},
    {.name = "json", .local_name = "json", .oid = pg_oid::json, .searchable = SQL_PRED_NONE},
    {.name = "jsonb", .local_name = "jsonb", .oid = pg_oid::jsonb, .case_sensitive = true},
    // LIKE takes bytea values too; bytes compare exactly when they are read as text
    {.name = "bytea", .local_name = "bytea", .oid = pg_oid::bytea, .closest_for = SQL_LONGVARBINARY,
     .case_sensitive = true, .searchable = SQL_SEARCHABLE},
    {.name = "date", .local_name = "date", .oid = pg_oid::date, .closest_for = SQL_TYPE_DATE},
    {.name = "time", .local_name = "time without time zone", .oid = pg_oid::time, .widest = 6,
     .narrowest = 0, .create_params = "precision", .closest_for = SQL_TYPE_TIME},
    {.name = "timestamp", .local_name = "timestamp without time zone", .oid = pg_oid::timestamp, .widest = 6,
     .narrowest = 0, .create_params = "precision", .closest_for = SQL_TYPE_TIMESTAMP},
    {.name = "timestamptz", .local_name = "timestamp with time zone", .oid = pg_oid::timestamptz},
    {.name = "interval", .local_name = "interval", .oid = pg_oid::interval},
    {.name = "money", .local_name = "money", .oid = pg_oid::money, .fixed_prec_scale = true},
}};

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
  const desc_field r = described(conn, t.oid, t.widest);
  const auto data_type = static_cast<SQLSMALLINT>(concise_type_of(conn, r));
  const SQLSMALLINT code = odbc3_code(data_type);
  constexpr std::uint64_t largest_size = 2147483647;
  const std::uint64_t size = std::min<std::uint64_t>(column_size(r), largest_size);
  std::optional<std::string> minimum_scale, maximum_scale;
  if (is_exact_numeric(code) || has_seconds(code)) {
    minimum_scale = number(described(conn, t.oid, t.narrowest).scale);
    maximum_scale = number(r.scale);
  }
  type_row row;
  row.data_type = data_type;
  row.closest = code == t.closest_for;
  row.values = {
      t.name,
      number(data_type),
      number(static_cast<std::int64_t>(size)),
      text_of(r.literal_prefix),
      text_of(r.literal_suffix),
      text_of(t.create_params),
      number(SQL_NULLABLE),
      number(t.case_sensitive && is_character(code) ? SQL_TRUE : SQL_FALSE),
      number(t.searchable),
      flag(is_numeric(code), t.is_unsigned),
      number(t.fixed_prec_scale && is_numeric(code) ? SQL_TRUE : SQL_FALSE),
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

// Names and affixes are short: a varchar of the server's name length holds them.
constexpr std::int32_t name_modifier = length_modifier(64);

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
  for (const server_type& t : server_types) {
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
