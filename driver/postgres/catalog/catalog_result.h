// What the catalog functions share: reading the rows of a catalog query, the columns of their
// answers, and the guard their entry points run through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_args.h"
#include "driver_result.h"
#include "odbc.h"

struct my_connection;
struct desc_field;

// Runs a catalog query on the application's statement (in its transaction) and reads every
// row as text. False, with the server's diagnostics on the statement, when it failed.
bool read_catalog_rows(my_statement& stmt, const std::string& query, std::vector<driver_row>& rows);

// Columns of an answer, typed as ODBC names them: VARCHAR(n), SMALLINT, INTEGER, CHAR(n).
driver_column varchar_column(std::string name, std::int32_t length = 128);
driver_column smallint_column(std::string name);
driver_column integer_column(std::string name);
driver_column char_column(std::string name, std::int32_t length);

// A number as a value of an answer.
std::optional<std::string> number_value(std::int64_t n);
// The number a catalog row holds in text; `fallback` for NULL or anything else.
std::int64_t number_in(const std::optional<std::string>& value, std::int64_t fallback = 0);

// The condition that keeps the schemas whose tables the application can reach: every schema
// but the server's internal ones (TOAST) and other sessions' temporary schemas.
std::string reachable_schema_condition(std::string_view namespace_alias);

// The type columns a catalog answer reports for a column of this server type, equal to what
// SQLDescribeCol and SQLColAttribute report for a result column of that type.
struct type_columns {
  std::optional<std::string> data_type, type_name, column_size, buffer_length, decimal_digits,
      num_prec_radix, sql_data_type, datetime_sub, char_octet_length;
};
type_columns type_columns_of(const my_connection& conn, std::uint32_t type_oid,
                             std::int32_t type_modifier, std::int64_t type_size);
