// Runs each benchmark through the driver and through libpq against the same server, several
// rounds each, interleaved, and prints the median time of each side and their ratio.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Seconds for one run of `side.work`, or a negative value when it failed.
double time_once(const bench_side& side) {
  auto start = std::chrono::steady_clock::now();
  bool ok = side.work();
  auto end = std::chrono::steady_clock::now();
  return ok ? std::chrono::duration<double>(end - start).count() : -1;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

bool compare(const char* name, const char* unit_label, int units, bench_side driver, bench_side libpq,
             int rounds) {
  if ((driver.setup && !driver.setup()) || (libpq.setup && !libpq.setup())) {
    std::printf("%-34s set-up failed\n", name);
    return false;
  }
  std::vector<double> d, p;
  time_once(driver);  // warm-up
  time_once(libpq);
  for (int r = 0; r < rounds; ++r) {
    double td = time_once(driver), tp = time_once(libpq);
    if (td < 0 || tp < 0) {
      std::printf("%-34s failed in round %d\n", name, r);
      return false;
    }
    d.push_back(td);
    p.push_back(tp);
  }
  if (driver.teardown) driver.teardown();
  if (libpq.teardown) libpq.teardown();
  double md = median(d), mp = median(p);
  std::printf("%-34s driver %9.3f ms  libpq %9.3f ms  (per %d %s)  ratio %.3f\n", name, md * 1e3,
              mp * 1e3, units, unit_label, md / mp);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench_target t{env("CORRIMAR_TEST_HOST"),        env("CORRIMAR_TEST_PORT"),
                 env("CORRIMAR_TEST_DB"),          env("CORRIMAR_TEST_USER_SCRAM_TLS"),
                 env("CORRIMAR_TEST_PWD_SCRAM_TLS"), env("CORRIMAR_TEST_CA"),
                 env("CORRIMAR_PLAIN_DRIVER")};
  if (t.port.empty() || t.driver.empty()) {
    std::fprintf(stderr, "run through scripts/bench (it starts the server and sets the environment)\n");
    return 2;
  }
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  bool ok = true;
  ok &= compare("connect+disconnect (TLS, SCRAM)", "connects", 20, odbc_connect_disconnect(t, 20),
                libpq_connect_disconnect(t, 20), rounds);
  ok &= compare("SELECT 1 round trips", "queries", 10000, odbc_select_one(t, 10000),
                libpq_select_one(t, 10000), rounds);
  std::printf("peak resident memory: %ld KiB\n", peak_rss_kib());
  return ok ? 0 : 1;
}
