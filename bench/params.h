// The benchmarks of statements with parameters: a bulk insert and a prepared single-row lookup.
#pragma once

#include <sql.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"

// --- the rows ---------------------------------------------------------------------------------
// Row n (1-based) of the insert, as the application holds it before it is sent:
//   id      int4           n
//   name    text           "row <n>", with " o'clock" added when n is a multiple of 7
//   amount  numeric(12,2)  cents = (n * 7919) mod 10,000,000 - 5,000,000, i.e. -50,000.00 to 49,999.99
//   at      timestamp      2024-01-01 00:00:00 + n seconds + (n mod 1000) milliseconds
struct source_row {
  SQLINTEGER id = 0;
  std::string name;
  std::int64_t cents = 0;
  SQL_TIMESTAMP_STRUCT at{};
};

source_row make_source_row(long n);
std::vector<source_row> make_source_rows(long count);
// The cents as an exact numeric of precision 12 and scale 2, the way an application holding
// fixed-point amounts fills the structure.
SQL_NUMERIC_STRUCT numeric_of_cents(std::int64_t cents);

// The table both benchmarks use (the insert makes it afresh before every run).
inline constexpr const char* params_table = "bench_params";
std::string create_params_table();
// A query whose one value is the row count and an MD5 of every row's text, in id order.
std::string params_table_fingerprint_query();
// The same value computed by the server from the formulas above, for rows 1..count.
std::string expected_fingerprint_query(long count);
// Fills the table with rows 1..count on the server (for the lookup benchmark).
std::string fill_params_table(long count);

// The ids the lookup benchmark asks for, in the order it asks: `count` distinct ids of 1..rows.
inline SQLINTEGER lookup_id(long k, long rows) { return static_cast<SQLINTEGER>((k * 7919) % rows + 1); }
// What a lookup side should read: the checksum of the rows of those ids, made on the client.
fetch_result expected_lookup(long count, long rows);

// --- a plain libpq connection for setting up and checking ----------------------------------
class pq_helper {
 public:
  explicit pq_helper(const bench_target& t);
  ~pq_helper();
  pq_helper(const pq_helper&) = delete;
  pq_helper& operator=(const pq_helper&) = delete;
  bool ok() const;
  bool exec(const std::string& sql);          // commands; false (and a message) on error
  std::string value(const std::string& sql);  // the first value of the first row; "" on error
 private:
  struct impl;
  std::unique_ptr<impl> p_;
};

// --- the insert benchmark ---------------------------------------------------------------------
using source_rows = std::shared_ptr<const std::vector<source_row>>;
enum class odbc_commit { manual, autocommit };

// SQLPrepare + parameter arrays of `array_size` rows, one SQLExecute per array; in manual-commit
// mode SQLEndTran(COMMIT) after each array.
bench_side odbc_insert(const bench_target& t, source_rows rows, int array_size, odbc_commit mode);
// Pipeline mode: PQsendQueryParams per row, PQpipelineSync after every `batch` rows.
bench_side libpq_insert_pipeline(const bench_target& t, source_rows rows, int batch);
// PQexecParams per row, BEGIN ... COMMIT around every `batch` rows.
bench_side libpq_insert_round_trips(const bench_target& t, source_rows rows, int batch);

// --- the prepared lookup benchmark ------------------------------------------------------------
// Each side looks up `count` ids of a table of `rows` rows and converts the row's four values
// into SQLINTEGER, char[32], SQL_NUMERIC_STRUCT and SQL_TIMESTAMP_STRUCT, folded into `out`.
bench_side odbc_lookup(const bench_target& t, long count, long rows, std::shared_ptr<fetch_result> out);
bench_side libpq_lookup(const bench_target& t, long count, long rows, std::shared_ptr<fetch_result> out);
