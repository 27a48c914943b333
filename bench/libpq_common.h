// Pieces of the libpq side shared by its benchmarks.
#pragma once

#include <libpq-fe.h>
#include <sql.h>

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

// A connection made in the set-up, handed to `run` for each measured run, closed in the teardown.
bench_side with_connection(const bench_target& t, std::function<bool(PGconn*)> run);

// The text the server prints for numeric and timestamp values, converted the way an application
// on libpq would: sign, scale and the magnitude of "123.45"; fixed positions of
// "YYYY-MM-DD HH:MM:SS[.ffffff]".
void text_to_numeric(const char* s, SQL_NUMERIC_STRUCT& out);
void text_to_timestamp(const char* s, SQL_TIMESTAMP_STRUCT& out);
