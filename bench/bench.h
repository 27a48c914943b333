// Shared pieces of the benchmark program.
#pragma once

#include <chrono>
#include <functional>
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

// ODBC side (through the driver manager and the driver under test).
bench_side odbc_connect_disconnect(const bench_target& t, int count);
bench_side odbc_select_one(const bench_target& t, int count);
// libpq side, the baseline.
bench_side libpq_connect_disconnect(const bench_target& t, int count);
bench_side libpq_select_one(const bench_target& t, int count);
