// Shared pieces of the benchmark program.
#pragma once

#include <sql.h>
#include <sqltypes.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct bench_target {
  std::string host, port, database, user, password, ca, driver;
};

// One side of a comparison: set up once, then run the measured work once per call.
struct bench_side {
  std::function<bool()> setup;     // may be empty
  std::function<bool()> work;      // one measured run
  std::function<void()> teardown;  // may be empty
};

// --- the fetch benchmark ----------------------------------------------------------------------
// Every side runs the same query and converts each row into the same C values:
//   int4           -> SQLINTEGER
//   int8           -> SQLBIGINT
//   varchar(20)    -> char[32], NUL-terminated
//   numeric(12,2)  -> SQL_NUMERIC_STRUCT (precision, scale, sign, 16-byte little-endian magnitude)
//   timestamp      -> SQL_TIMESTAMP_STRUCT
std::string fetch_query(long rows);

inline constexpr int fetch_text_size = 32;

// What one run read: the number of rows and a checksum of every converted value, so that the
// sides can be checked against each other.
struct fetch_result {
  long rows = 0;
  std::uint64_t checksum = 0;
  void add(SQLINTEGER i4, SQLBIGINT i8, const char* text, const SQL_NUMERIC_STRUCT& num,
           const SQL_TIMESTAMP_STRUCT& ts) {
    std::uint64_t h = checksum;
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ULL; };
    mix(static_cast<std::uint32_t>(i4));
    mix(static_cast<std::uint64_t>(i8));
    std::uint64_t t = 0;
    for (const char* p = text; *p != '\0'; ++p) t = t * 31 + static_cast<unsigned char>(*p);
    mix(t);
    std::uint64_t m = 0;
    for (int i = 7; i >= 0; --i) m = (m << 8) | num.val[i];
    mix(m ^ (static_cast<std::uint64_t>(num.scale) << 56) ^ (static_cast<std::uint64_t>(num.sign) << 48));
    mix((static_cast<std::uint64_t>(ts.year) << 40) | (static_cast<std::uint64_t>(ts.month) << 32) |
        (static_cast<std::uint64_t>(ts.day) << 24) | (static_cast<std::uint64_t>(ts.hour) << 16) |
        (static_cast<std::uint64_t>(ts.minute) << 8) | ts.second);
    mix(ts.fraction);
    checksum = h;
    ++rows;
  }
};

// ODBC side (through the driver manager and the driver under test).
bench_side odbc_connect_disconnect(const bench_target& t, int count);
bench_side odbc_select_one(const bench_target& t, int count);
// SQLBindCol, then SQLFetch one row at a time.
bench_side odbc_fetch_bound(const bench_target& t, long rows, std::shared_ptr<fetch_result> out);
// SQLFetch, then SQLGetData for each column.
bench_side odbc_fetch_get_data(const bench_target& t, long rows, std::shared_ptr<fetch_result> out);
// SQLBindCol on column-wise arrays with SQL_ATTR_ROW_ARRAY_SIZE = rowset.
bench_side odbc_fetch_rowset(const bench_target& t, long rows, int rowset,
                             std::shared_ptr<fetch_result> out);

// libpq side, the baseline.
bench_side libpq_connect_disconnect(const bench_target& t, int count);
bench_side libpq_select_one(const bench_target& t, int count);
// PQexec: the whole result in memory, then converted row by row.
bench_side libpq_fetch_exec(const bench_target& t, long rows, std::shared_ptr<fetch_result> out);
// PQsendQuery + PQsetSingleRowMode: one PGresult per row, streamed.
bench_side libpq_fetch_single_row(const bench_target& t, long rows, std::shared_ptr<fetch_result> out);
