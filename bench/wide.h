// The wide-row fetch: 20 columns of mixed types, every value converted to the C type an
// application would read it into, through the driver (SQLBindCol + SQLFetch) and through libpq.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench.h"

inline constexpr int wide_columns = 20;
inline constexpr int wide_text_size = 48;

// Row n of the query, column by column (the C type it is read into):
//   1 int4 n (SQLINTEGER)                     11 bool n % 3 = 0 (SQLCHAR, SQL_C_BIT)
//   2 int8 n * 1000003 (SQLBIGINT)            12 uuid md5(n) (SQLGUID)
//   3 int2 n % 30000 (SQLSMALLINT)            13 int4 -n, NULL for every 10th row (SQLINTEGER)
//   4 numeric(12,2) n / 100 (NUMERIC)         14 int8 n * n (SQLBIGINT)
//   5 float8 n * 1.5 (double)                 15 numeric(10,3) n % 100000 / 7 (NUMERIC)
//   6 float4 n / 3 (float)                    16 time 00:00 + n s (SQL_TIME_STRUCT)
//   7 text md5(n) (char[48])                  17 float8 n / 7 (double)
//   8 varchar(40) 'name ' || n (char[48])     18 text 'x' repeated n % 30 times (char[48])
//   9 date 2024-01-01 + n % 3650 (DATE)       19 int2 n % 7 - 3 (SQLSMALLINT)
//  10 timestamp 2024-01-01 + n s (TIMESTAMP)  20 varchar(10) n % 1000 as text (char[48])
std::string wide_query(long rows);

// One row as the application holds it after the conversions; `null13` says column 13 was NULL.
struct wide_row {
  SQLINTEGER c1 = 0, c13 = 0;
  SQLBIGINT c2 = 0, c14 = 0;
  SQLSMALLINT c3 = 0, c19 = 0;
  SQL_NUMERIC_STRUCT c4{}, c15{};
  double c5 = 0, c17 = 0;
  float c6 = 0;
  char c7[wide_text_size] = {}, c8[wide_text_size] = {}, c18[wide_text_size] = {},
       c20[wide_text_size] = {};
  SQL_DATE_STRUCT c9{};
  SQL_TIMESTAMP_STRUCT c10{};
  SQLCHAR c11 = 0;
  SQLGUID c12{};
  SQL_TIME_STRUCT c16{};
  bool null13 = false;
};

// Row count and a checksum of every converted value, to check the sides against each other.
struct wide_result {
  long rows = 0;
  std::uint64_t checksum = 0;
  void add(const wide_row& r);
};

bench_side odbc_fetch_wide(const bench_target& t, long rows, std::shared_ptr<wide_result> out);
bench_side libpq_fetch_wide(const bench_target& t, long rows, std::shared_ptr<wide_result> out);
