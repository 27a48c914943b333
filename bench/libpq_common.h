// Pieces of the libpq side shared by its benchmarks.
#pragma once

#include <libpq-fe.h>
#include <sql.h>

#include <cstdio>
#include <functional>
#include <string>

#include "bench.h"

// The connection string: TLS with verify-full against the test CA, the SCRAM role.
std::string conninfo(const bench_target& t);

struct pq_holder {
  PGconn* conn = nullptr;
  pq_holder() = default;
  pq_holder(const pq_holder&) = delete;
  pq_holder& operator=(const pq_holder&) = delete;
  ~pq_holder() {
    if (conn != nullptr) PQfinish(conn);
  }
};

// Sends `sql` in single-row mode and hands every row's PGresult to `row`; false when the query
// failed.
template <class F>
bool for_each_single_row(PGconn* conn, const std::string& sql, F&& row) {
  if (PQsendQuery(conn, sql.c_str()) != 1 || PQsetSingleRowMode(conn) != 1) {
    std::fprintf(stderr, "PQsendQuery: %s", PQerrorMessage(conn));
    return false;
  }
  bool ok = true;
  while (PGresult* r = PQgetResult(conn)) {
    switch (PQresultStatus(r)) {
      case PGRES_SINGLE_TUPLE: row(r); break;
      case PGRES_TUPLES_OK: break;  // the end of the rows
      default:
        std::fprintf(stderr, "single-row mode: %s", PQerrorMessage(conn));
        ok = false;
    }
    PQclear(r);
  }
  return ok;
}

// A connection made in the set-up, handed to `run` for each measured run, closed in the teardown.
bench_side with_connection(const bench_target& t, std::function<bool(PGconn*)> run);

// The text the server prints for numeric and timestamp values, converted the way an application
// on libpq would: sign, scale and the magnitude of "123.45"; fixed positions of
// "YYYY-MM-DD HH:MM:SS[.ffffff]".
void text_to_numeric(const char* s, SQL_NUMERIC_STRUCT& out);
void text_to_timestamp(const char* s, SQL_TIMESTAMP_STRUCT& out);
