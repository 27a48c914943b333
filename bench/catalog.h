// The catalog benchmark: SQLColumns over a schema of many tables against the same catalog query
// through libpq.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bench.h"

inline constexpr const char* catalog_schema = "bench_catalog";
inline constexpr int catalog_tables = 1000;
inline constexpr int catalog_columns_per_table = 20;

// Makes the schema afresh: `catalog_tables` tables of `catalog_columns_per_table` columns of
// assorted types, some with defaults, NOT NULL or comments.
std::string create_catalog_schema();

// What a run read: the rows and a checksum of each row's table name, column name, position,
// nullability, default and comment, so that the sides can be checked against each other.
struct columns_result {
  long rows = 0;
  std::uint64_t checksum = 0;
  void add(const char* table, const char* column, long position, bool nullable, const char* def,
           const char* remarks);
  std::string describe() const;
};

// The text of the last query a session ran, read from the server's activity view once the
// driver side's set-up has run its warm-up call; the libpq side runs exactly that text.
struct captured_query {
  std::string backend_pid;
  std::string text;
};

// One connection; each run is one SQLColumns call for every column of the schema, all 18
// columns of the answer bound and fetched. The set-up notes the session's backend and makes one
// call so that its query can be captured.
bench_side odbc_columns(const bench_target& t, std::shared_ptr<captured_query> query,
                        std::shared_ptr<columns_result> out);
// One connection; the set-up reads the driver session's query text; each run executes it with
// PQexec and reads every value of every row.
bench_side libpq_columns(const bench_target& t, std::shared_ptr<captured_query> query,
                         std::shared_ptr<columns_result> out);
