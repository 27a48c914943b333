/*
 * Runs catalog queries and reads their rows back as text, and builds the typed columns and values
 * that catalog answers are made of. read_catalog_rows runs a query on the statement and fetches
 * until the end, turning each column into text or nullopt. The column helpers give a server type
 * oid and modifier to each answer column. number_value and number_in move numbers to and from
 * text, and type_columns_of fills the type columns from the description a result column of that
 * type gets.
 */
#include "catalog_result.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "describe.h"
#include "descriptor.h"
#include "handles.h"
#include "my_string.h"
#include "pg_types.h"
#include "postgres_stmt.h"

bool read_catalog_rows(my_statement& stmt, const std::string& query, std::vector<driver_row>& rows) {
  rows.clear();
  result_wait bounded(&stmt);
  if (!SQL_SUCCEEDED(run_catalog_query(stmt, query))) return false;
  // The row width is the statement's IRD record count, read only after the query succeeded.
  const std::size_t columns = stmt.ird->records.size();
  for (;;) {
    // -1 is a failure, 0 is one more row, and any other value ends the rows.
    const int r = my_fetch_row(&stmt);
    if (r == -1) return false;
    if (r != 0) break;
    driver_row row;
    row.reserve(columns);
    for (const desc_field& f : stmt.ird->records) {
      // NULL becomes nullopt; otherwise only the first alloc_length bytes of the stored value are
      // taken.
      if (f.storage.isnull)
        row.emplace_back(std::nullopt);
      else
        row.emplace_back(f.storage.value.view().substr(0, static_cast<std::size_t>(f.storage.alloc_length)));
    }
    rows.push_back(std::move(row));
  }
  return true;
}

namespace {
constexpr std::int32_t varlena_header = 4;  // a length modifier counts the length word too
}  // namespace

// The modifier includes the header, so varchar_column("X") with the default 128 gives modifier
// 132.
driver_column varchar_column(std::string name, std::int32_t length) {
  return {std::move(name), pg_oid::varchar, length + varlena_header};
}
driver_column smallint_column(std::string name) { return {std::move(name), pg_oid::int2, -1}; }
driver_column integer_column(std::string name) { return {std::move(name), pg_oid::int4, -1}; }
driver_column char_column(std::string name, std::int32_t length) {
  return {std::move(name), pg_oid::bpchar, length + varlena_header};
}

std::optional<std::string> number_value(std::int64_t n) { return std::to_string(n); }

// The whole text must parse, so "12a", "" and values beyond int64 (out of range) all give
// fallback.
std::int64_t number_in(const std::optional<std::string>& value, std::int64_t fallback) {
  if (!value) return fallback;
  std::int64_t n = 0;
  const char* end = value->data() + value->size();
  auto [ptr, ec] = std::from_chars(value->data(), end, n);
  return ec == std::errc() && ptr == end ? n : fallback;
}

// Other sessions' temporary schemas are dropped by name, while the session's own is kept by
// comparing its oid.
std::string reachable_schema_condition(std::string_view n) {
  const std::string ns(n);
  // Regular expressions without a backslash read the same whatever standard_conforming_strings
  // says.
  return "(" + ns + ".nspname <> 'pg_toast' AND " + ns + ".nspname !~ '^pg_toast_temp_' AND (" + ns +
         ".nspname !~ '^pg_temp_' OR " + ns + ".oid = pg_catalog.pg_my_temp_schema()))";
}

type_columns type_columns_of(const my_connection& conn, std::uint32_t type_oid, std::int32_t type_modifier,
                             std::int64_t type_size) {
  desc_field r;
  describe_server_type(r, conn, type_oid, type_modifier, type_size);
  constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
  // Keeps each value within 0..2147483647, so a size of 2^31 reads 2147483647 and a negative one
  // reads 0.
  auto capped = [largest](std::int64_t n) { return number_value(std::clamp<std::int64_t>(n, 0, largest)); };
  type_columns t;
  t.data_type = number_value(concise_type_of(conn, r));
  t.type_name = r.type_name ? std::optional<std::string>(my_string_to_utf8(r.type_name.get())) : std::nullopt;
  t.column_size = capped(static_cast<std::int64_t>(column_size(r)));
  t.buffer_length = capped(static_cast<std::int64_t>(r.octet_length));
  // The digits after the point of exact numbers and of times with a fraction; nothing for
  // the types that have none.
  switch (r.concise_type) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_BIGINT:
    case SQL_TINYINT:
    case SQL_BIT:
    case SQL_TIME:
    case SQL_TYPE_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: t.decimal_digits = number_value(r.scale); break;
    default: break;
  }
  // A zero radix leaves the field nullopt, which is NULL in the answer.
  if (r.num_prec_radix != 0) t.num_prec_radix = number_value(r.num_prec_radix);
  t.sql_data_type = number_value(r.type);
  // Only datetime and interval types carry a subcode; the field stays NULL for the others.
  if (r.type == SQL_DATETIME || r.type == SQL_INTERVAL) t.datetime_sub = number_value(r.datetime_interval_code);
  // The octet length is given only for character and binary types.
  switch (r.concise_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: t.char_octet_length = capped(static_cast<std::int64_t>(r.octet_length)); break;
    default: break;
  }
  return t;
}
