// Runs each benchmark through the driver and through libpq against the same server, several
// rounds each, interleaved, and prints the median time of each side and their ratio; then
// measures the peak resident memory of a fetch on each side, each in a process of its own.
//
//   corrimar_bench [rounds] [--rows N] [--no-10m] [--only connect|select|fetch|wide|memory|insert|prepared|catalog]
//                  [--variant TEXT]
//       (--variant: in the fetch, insert and prepared benchmarks only the ways whose name contains
//       TEXT, e.g. "driver" or "pipeline"; handy under a profiler)
//   corrimar_bench --peak driver|driver-getdata|driver-rowset|single-row|exec ROWS
//       (one fetch in this process; prints its peak resident set in KiB; used by the memory
//       benchmark, and handy under a profiler)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench.h"
#include "catalog.h"
#include "params.h"
#include "wide.h"

std::string fetch_query(long rows) {
  return "SELECT n::int4, n::int8, md5(n::text)::varchar(20), (n / 100.0)::numeric(12,2), "
         "timestamp '2024-01-01' + n * interval '1 second' FROM generate_series(1, " +
         std::to_string(rows) + ") n";
}

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// User + system CPU seconds this process has used so far.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// Wall-clock seconds for one run of `side.work`, or a negative value when it failed; `cpu`, when
// given, receives the CPU seconds the run took in this process (the client side only).
double time_once(const bench_side& side, double* cpu = nullptr) {
  const double cpu_start = cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  bool ok = side.work();
  auto end = std::chrono::steady_clock::now();
  if (cpu != nullptr) *cpu = cpu_seconds() - cpu_start;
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
  std::vector<double> d, p, dc, pc;
  time_once(driver);  // warm-up
  time_once(libpq);
  for (int r = 0; r < rounds; ++r) {
    double cd = 0, cp = 0;
    double td = time_once(driver, &cd), tp = time_once(libpq, &cp);
    if (td < 0 || tp < 0) {
      std::printf("%-34s failed in round %d\n", name, r);
      return false;
    }
    d.push_back(td);
    p.push_back(tp);
    dc.push_back(cd);
    pc.push_back(cp);
  }
  if (driver.teardown) driver.teardown();
  if (libpq.teardown) libpq.teardown();
  double md = median(d), mp = median(p);
  std::printf("%-34s driver %9.3f ms  libpq %9.3f ms  (per %d %s)  ratio %.3f\n", name, md * 1e3,
              mp * 1e3, units, unit_label, md / mp);
  std::printf("%-34s client CPU: driver %9.3f ms  libpq %9.3f ms  ratio %.3f\n", "", median(dc) * 1e3,
              median(pc) * 1e3, median(pc) > 0 ? median(dc) / median(pc) : 0.0);
  std::fflush(stdout);
  return true;
}

// --variant: only the variants whose name contains this text run (for a profiler); empty: all.
std::string variant_filter;

// One way of doing a benchmark's work, measured against the others.
struct variant {
  const char* name;
  bench_side side;
  std::function<bool()> before;          // untimed, before every run (may be empty)
  std::function<std::string()> outcome;  // untimed, after every run: what the run did ("": wrong)
  std::vector<double> times = {};
  std::vector<double> cpu = {};  // client CPU seconds of each run
};

// Every variant once per round, interleaved, after one warm-up run each. Every run's outcome must
// be given (not empty) and equal `expected` (the first run's when empty). Prints the median wall
// and client CPU time of each variant and the ratios to v[reference] (to the last variant left
// when the filter took that one out).
bool run_variants(const std::string& title, std::vector<variant>& v, std::size_t reference, int rounds,
                  std::string expected) {
  const std::string reference_name = v[reference].name;
  std::erase_if(v, [](const variant& x) {
    return std::string_view(x.name).find(variant_filter) == std::string_view::npos;
  });
  if (v.empty()) return true;
  reference = v.size() - 1;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i].name == reference_name) reference = i;
  for (auto& x : v)
    if (x.side.setup && !x.side.setup()) {
      std::printf("%s: %s: set-up failed\n", title.c_str(), x.name);
      return false;
    }
  for (int round = -1; round < rounds; ++round) {
    for (auto& x : v) {
      if (x.before && !x.before()) {
        std::printf("%s: %s: preparing round %d failed\n", title.c_str(), x.name, round);
        return false;
      }
      double c = 0;
      const double s = time_once(x.side, &c);
      const std::string got = s < 0 ? std::string() : x.outcome();
      if (expected.empty()) expected = got;
      if (got.empty() || got != expected) {
        std::printf("%s: %s failed in round %d: %s, expected %s\n", title.c_str(), x.name, round,
                    got.empty() ? "(the run failed or did other work)" : got.c_str(), expected.c_str());
        return false;
      }
      if (round >= 0) {
        x.times.push_back(s);
        x.cpu.push_back(c);
      }
    }
  }
  for (auto& x : v)
    if (x.side.teardown) x.side.teardown();
  if (rounds <= 0) {  // the warm-up only (under a profiler): nothing measured
    std::printf("%s: warm-up run done, outcome checked\n", title.c_str());
    return true;
  }
  const double wall_ref = median(v[reference].times), cpu_ref = median(v[reference].cpu);
  std::printf("%s (median of %d rounds; outcome checked equal on every side)\n", title.c_str(), rounds);
  std::printf("  %-40s %9s %21s %7s   %12s %7s\n", "", "wall ms", "(min, max)", "ratio", "client CPU ms",
              "ratio");
  for (auto& x : v) {
    auto [lo, hi] = std::minmax_element(x.times.begin(), x.times.end());
    std::printf("  %-40s %9.1f  (%8.1f, %8.1f) %7.3f   %12.1f %7.3f\n", x.name, median(x.times) * 1e3,
                *lo * 1e3, *hi * 1e3, median(x.times) / wall_ref, median(x.cpu) * 1e3,
                median(x.cpu) / cpu_ref);
  }
  std::printf("  (ratios are to %s)\n", v[reference].name);
  std::fflush(stdout);
  return true;
}

// The rows a run read and their checksum (fetch_result, wide_result).
template <class R>
std::string describe(const R& r) {
  char text[64];
  std::snprintf(text, sizeof text, "%ld rows, checksum %016llx", r.rows,
                static_cast<unsigned long long>(r.checksum));
  return text;
}

// The fetch benchmark, five ways; ratios to libpq in single-row mode. Every run must read `rows`
// rows with the same checksum as every other.
bool fetch_benchmark(const bench_target& t, long rows, int rounds) {
  std::vector<variant> v;
  auto add = [&](const char* name, auto make) {
    auto res = std::make_shared<fetch_result>();
    auto outcome = [res, rows] { return res->rows == rows ? describe(*res) : std::string(); };
    v.push_back({name, make(res), {}, outcome});
  };
  add("driver SQLBindCol + SQLFetch", [&](auto res) { return odbc_fetch_bound(t, rows, res); });
  add("driver SQLFetch + SQLGetData", [&](auto res) { return odbc_fetch_get_data(t, rows, res); });
  add("driver SQLBindCol rowset 1000", [&](auto res) { return odbc_fetch_rowset(t, rows, 1000, res); });
  add("libpq PQexec", [&](auto res) { return libpq_fetch_exec(t, rows, res); });
  add("libpq single-row mode", [&](auto res) { return libpq_fetch_single_row(t, rows, res); });
  const std::string title = "fetch " + std::to_string(rows) + " rows x 5 columns";
  return run_variants(title, v, v.size() - 1, rounds, {});
}

// The wide-row fetch of 200,000 rows x 20 columns, bound columns against libpq's single-row mode;
// both sides must read the same rows with the same checksum.
bool wide_benchmark(const bench_target& t, int rounds) {
  constexpr long rows = 200000;
  std::vector<variant> v;
  auto add = [&](const char* name, auto make) {
    auto res = std::make_shared<wide_result>();
    auto outcome = [res] { return res->rows == rows ? describe(*res) : std::string(); };
    v.push_back({name, make(res), {}, outcome});
  };
  add("driver SQLBindCol + SQLFetch", [&](auto res) { return odbc_fetch_wide(t, rows, res); });
  add("libpq single-row mode", [&](auto res) { return libpq_fetch_wide(t, rows, res); });
  return run_variants("fetch " + std::to_string(rows) + " rows x " + std::to_string(wide_columns) +
                          " columns of mixed types",
                      v, v.size() - 1, rounds, {});
}

// The insert of 100,000 rows into a fresh table, four ways; ratios to libpq's pipeline mode. After
// every run the table must hold exactly the rows the server computes from the same formulas.
bool insert_benchmark(const bench_target& t, int rounds) {
  constexpr long rows = 100000;
  constexpr int batch = 1000;
  auto helper = std::make_shared<pq_helper>(t);
  if (!helper->ok()) return false;
  auto source = std::make_shared<const std::vector<source_row>>(make_source_rows(rows));
  const std::string expected = helper->value(expected_fingerprint_query(rows));
  auto fresh = [helper] { return helper->exec(create_params_table()); };
  auto outcome = [helper] { return helper->value(params_table_fingerprint_query()); };
  std::vector<variant> v;
  v.push_back({"driver arrays of 1000, commit per array", odbc_insert(t, source, batch, odbc_commit::manual),
               fresh, outcome});
  v.push_back({"driver arrays of 1000, autocommit", odbc_insert(t, source, batch, odbc_commit::autocommit),
               fresh, outcome});
  v.push_back({"libpq PQexecParams, commit per 1000", libpq_insert_round_trips(t, source, batch), fresh,
               outcome});
  v.push_back({"libpq pipeline, sync per 1000", libpq_insert_pipeline(t, source, batch), fresh, outcome});
  return !expected.empty() &&
         run_variants("insert 100000 rows x 4 columns", v, v.size() - 1, rounds, expected);
}

// 10,000 executions of a prepared single-row SELECT; ratio to libpq's PQexecPrepared. Every run
// must read the rows the client computes for the ids it asked for.
bool prepared_benchmark(const bench_target& t, int rounds) {
  constexpr long count = 10000, rows = 100000;
  pq_helper helper(t);
  if (!helper.ok() || !helper.exec(create_params_table()) || !helper.exec(fill_params_table(rows)))
    return false;
  std::vector<variant> v;
  auto add = [&](const char* name, auto make) {
    auto res = std::make_shared<fetch_result>();
    v.push_back({name, make(res), {}, [res] { return describe(*res); }});
  };
  add("driver SQLExecute + SQLFetch", [&](auto res) { return odbc_lookup(t, count, rows, res); });
  add("libpq PQexecPrepared", [&](auto res) { return libpq_lookup(t, count, rows, res); });
  return run_variants("10000 x prepared SELECT of one row by id", v, v.size() - 1, rounds,
                      describe(expected_lookup(count, rows)));
}

// SQLColumns over a schema of 1,000 tables x 20 columns, one call per run; ratio to the same
// catalog query through libpq. Both sides must read the same rows.
bool catalog_benchmark(const bench_target& t, int rounds) {
  pq_helper helper(t);
  if (!helper.ok() || !helper.exec(create_catalog_schema())) return false;
  auto query = std::make_shared<captured_query>();
  std::vector<variant> v;
  auto add = [&](const char* name, auto make) {
    auto res = std::make_shared<columns_result>();
    v.push_back({name, make(res), {}, [res] { return res->describe(); }});
  };
  // The driver's set-up runs first: the libpq side's set-up reads the query it sent.
  add("driver SQLColumns, all columns bound", [&](auto res) { return odbc_columns(t, query, res); });
  add("libpq PQexec of the same query", [&](auto res) { return libpq_columns(t, query, res); });
  const bool ok = run_variants("SQLColumns of " + std::to_string(catalog_tables) + " tables x " +
                                   std::to_string(catalog_columns_per_table) + " columns",
                               v, v.size() - 1, rounds, {});
  helper.exec(std::string("DROP SCHEMA ") + catalog_schema + " CASCADE");
  return ok;
}

// --- peak memory ------------------------------------------------------------------------------

long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// In the child: one fetch of `rows` rows on one side; prints the peak resident set in KiB.
int peak_child(const bench_target& t, const std::string& side, long rows) {
  auto res = std::make_shared<fetch_result>();
  bench_side s;
  if (side == "driver")
    s = odbc_fetch_bound(t, rows, res);
  else if (side == "driver-getdata")
    s = odbc_fetch_get_data(t, rows, res);
  else if (side == "driver-rowset")
    s = odbc_fetch_rowset(t, rows, 1000, res);
  else if (side == "single-row")
    s = libpq_fetch_single_row(t, rows, res);
  else if (side == "exec")
    s = libpq_fetch_exec(t, rows, res);
  else
    return 2;
  if ((s.setup && !s.setup()) || !s.work() || res->rows != rows) return 1;
  std::printf("%ld\n", vm_hwm_kib());
  if (s.teardown) s.teardown();
  return 0;
}

// Runs this program again as `--peak side rows` and returns the child's peak in KiB (-1: failed).
long measure_peak(const char* self, const char* side, long rows) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const std::string n = std::to_string(rows);
    execl(self, self, "--peak", side, n.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[64];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atol(out.c_str());
}

bool memory_benchmark(const char* self, bool with_10m) {
  std::vector<long> counts = {0, 100000, 1000000};
  if (with_10m) counts.push_back(10000000);
  const char* sides[] = {"driver", "driver-rowset", "single-row", "exec"};
  std::printf("peak resident memory (VmHWM) of a process that connects and fetches, one process each, MB\n");
  std::printf("  %10s %14s %14s %14s %14s\n", "rows", "driver", "driver rowset", "libpq 1-row", "PQexec");
  bool ok = true;
  for (long rows : counts) {
    std::printf("  %10ld", rows);
    for (const char* side : sides) {
      long kib = measure_peak(self, side, rows);
      if (kib < 0) {
        std::printf(" %14s", "failed");
        ok = false;
      } else {
        std::printf(" %14.1f", static_cast<double>(kib) / 1024.0);
      }
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  return ok;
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
  if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) return peak_child(t, argv[2], std::atol(argv[3]));

  int rounds = 7;
  long rows = 1000000;
  bool with_10m = true;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-10m") {
      with_10m = false;
    } else if (a == "--rows" && i + 1 < argc) {
      rows = std::atol(argv[++i]);
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--variant" && i + 1 < argc) {
      variant_filter = argv[++i];
    } else if (!a.empty() && a[0] >= '0' && a[0] <= '9') {
      rounds = std::atoi(a.c_str());
    } else {
      std::fprintf(stderr,
                   "usage: corrimar_bench [rounds] [--rows N] [--no-10m]\n"
                   "                      [--only connect|select|fetch|wide|memory|insert|prepared|catalog]\n"
                   "                      [--variant TEXT]\n");
      return 2;
    }
  }
  auto run = [&](const char* what) { return only.empty() || only == what; };
  bool ok = true;
  if (run("connect"))
    ok &= compare("connect+disconnect (TLS, SCRAM)", "connects", 20, odbc_connect_disconnect(t, 20),
                  libpq_connect_disconnect(t, 20), rounds);
  if (run("select"))
    ok &= compare("SELECT 1 round trips", "queries", 10000, odbc_select_one(t, 10000),
                  libpq_select_one(t, 10000), rounds);
  if (run("fetch")) ok &= fetch_benchmark(t, rows, rounds);
  if (run("wide")) ok &= wide_benchmark(t, rounds);
  if (run("insert")) ok &= insert_benchmark(t, rounds);
  if (run("prepared")) ok &= prepared_benchmark(t, rounds);
  if (run("catalog")) ok &= catalog_benchmark(t, rounds);
  std::printf("peak resident memory of this process: %ld KiB\n", peak_rss_kib());
  if (run("memory")) ok &= memory_benchmark("/proc/self/exe", with_10m);
  return ok ? 0 : 1;
}
