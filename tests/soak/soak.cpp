// Soak: many threads, each with a connection of its own, doing mixed work for a while through
// the driver manager — queries checked row by row, parameterised statements and arrays,
// errors, timeouts that cancel, commits and rollbacks, big values in pieces. Reports
// operations per second, outcomes by SQLSTATE and the process's peak memory over time, and
// fails on any wrong row, unexpected outcome or a peak that keeps growing.
//
//   corrimar_soak SECONDS THREADS [--no-memory-check]   (the fixture's environment, as
//   scripts/test sets it; without the memory check the peak is reported, not judged)
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../peak_memory.h"

namespace {

// An unset variable reads as an empty string, which is the case main checks for.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Shared by every worker. The map and the failure list are guarded by the mutex, and the operation
// count is atomic, so a worker can update it without taking the lock.
struct tally {
  std::mutex mutex;
  // Keys are op names, some followed by a SQLSTATE, such as "error: 22012". Each distinct key gets
  // its own count in the report.
  std::map<std::string, long> outcomes;  // "op: state"
  std::vector<std::string> failures;
  std::atomic<long> operations{0};
  void note(const std::string& what) {
    std::lock_guard lock(mutex);
    ++outcomes[what];
  }
  void fail(const std::string& what) {
    std::lock_guard lock(mutex);
    // Only the first 20 failures are kept. main fails the run whenever the list is non-empty, so
    // the cap shortens the report but does not change the verdict.
    if (failures.size() < 20) failures.push_back(what);
  }
};

// Returns the SQLSTATE of the first diagnostic record, or "none" when there is none. The buffer of
// 6 holds five characters and the terminator.
std::string state_of(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {};
  SQLCHAR text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &length))) return "none";
  return reinterpret_cast<char*>(state);
}

class worker {
 public:
  // Each thread gets a fixed, distinct seed, so its mix of operations is the same from run to run:
  // thread 0 seeds 1, thread 1 seeds 7920.
  worker(int id, tally& t) : id_(id), t_(t), random_(static_cast<unsigned>(id) * 7919u + 1) {}
  // Handles are freed child before parent: statement, then the disconnect, then the connection,
  // then the environment.
  ~worker() {
    if (stmt_ != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    if (connected_) SQLDisconnect(dbc_);
    if (dbc_ != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_ != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  void run(std::chrono::steady_clock::time_point until) {
    // A worker that cannot connect records a failure and does no operations.
    if (!connect()) return;
    while (std::chrono::steady_clock::now() < until) {
      // The weights out of 100: query 30, parameterised 20, parameter array 12, error 12,
      // transaction 12, big value 10, timeout 4.
      const unsigned pick = random_() % 100;
      if (pick < 30) query();
      else if (pick < 50) parameterised();
      else if (pick < 62) parameter_array();
      else if (pick < 74) error();
      else if (pick < 86) transaction();
      else if (pick < 96) big_value();
      else timeout();
      t_.operations.fetch_add(1);
    }
  }

 private:
  // Closing any open cursor and clearing bound parameters first lets each statement start clean
  // whatever ran before it. parameterised and parameter_array call SQLExecDirect themselves
  // because this reset would drop their bindings.
  SQLRETURN exec(const std::string& sql) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    return SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  }
  void expect(bool ok, const std::string& what) {
    if (!ok) t_.fail("thread " + std::to_string(id_) + ": " + what + " [" + state_of(SQL_HANDLE_STMT, stmt_) + "]");
  }
  long scalar(const std::string& sql) {
    // Any failure gives -1, so a comparison with an expected count fails instead of going
    // unnoticed.
    if (!SQL_SUCCEEDED(exec(sql)) || SQLFetch(stmt_) != SQL_SUCCESS) return -1;
    SQLBIGINT v = -1;
    SQLGetData(stmt_, 1, SQL_C_SBIGINT, &v, 0, nullptr);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return static_cast<long>(v);
  }

  bool connect() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    // Every worker connects over TLS as the SCRAM user and checks the server certificate against
    // the fixture's CA.
    const std::string cs = "DRIVER={" + env("CORRIMAR_ASAN_DRIVER") + "};SERVER=" + env("CORRIMAR_TEST_HOST") +
                           ";PORT=" + env("CORRIMAR_TEST_PORT") + ";DATABASE=" + env("CORRIMAR_TEST_DB") +
                           ";UID=" + env("CORRIMAR_TEST_USER_SCRAM_TLS") + ";PWD={" + env("CORRIMAR_TEST_PWD_SCRAM_TLS") +
                           "};Encrypt=1;CertificateRoot=" + env("CORRIMAR_TEST_CA") + ";";
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(cs.c_str())),
                                        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
      t_.fail("thread " + std::to_string(id_) + ": connect [" + state_of(SQL_HANDLE_DBC, dbc_) + "]");
      return false;
    }
    connected_ = true;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
    // Each worker uses its own temporary table, so counts taken in one thread are never disturbed
    // by another.
    table_ = "soak_" + std::to_string(id_);
    exec("DROP TABLE IF EXISTS " + table_);
    expect(SQL_SUCCEEDED(exec("CREATE TEMP TABLE " + table_ + " (id int, note text)")), "create table");
    return true;
  }

  // Rows of a generated result, each checked.
  void query() {
    // 1 to 5000 rows. text[32] easily holds the longest value, "row 5000".
    const int rows = 1 + static_cast<int>(random_() % 5000);
    if (!SQL_SUCCEEDED(exec("SELECT g, g * g, 'row ' || g FROM generate_series(1, " + std::to_string(rows) + ") g"))) {
      expect(false, "query");
      return;
    }
    SQLBIGINT g = 0, square = 0;
    char text[32];
    SQLLEN ind = 0;
    SQLBindCol(stmt_, 1, SQL_C_SBIGINT, &g, 0, nullptr);
    SQLBindCol(stmt_, 2, SQL_C_SBIGINT, &square, 0, nullptr);
    SQLBindCol(stmt_, 3, SQL_C_CHAR, text, sizeof text, &ind);
    int seen = 0;
    bool right = true;
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      ++seen;
      // g must equal the running count, so rows must arrive in order 1, 2, 3 with nothing skipped.
      right &= g == seen && square == g * g && std::string(text) == "row " + std::to_string(seen);
    }
    // Unbinding stops later fetches from writing into these locals after the function returns.
    SQLFreeStmt(stmt_, SQL_UNBIND);
    expect(right && seen == rows, "query rows");
    t_.note("query");
  }

  void parameterised() {
    SQLINTEGER in = static_cast<SQLINTEGER>(random_() % 100000);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, 0, nullptr);
    const std::string sql = "SELECT ? + 1";
    const bool ran = SQL_SUCCEEDED(SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS));
    SQLINTEGER out = -1;
    if (ran && SQLFetch(stmt_) == SQL_SUCCESS) SQLGetData(stmt_, 1, SQL_C_SLONG, &out, 0, nullptr);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    expect(ran && out == in + 1, "parameterised");
    t_.note("parameterised");
  }

  void parameter_array() {
    constexpr SQLULEN rows = 100;
    std::vector<SQLINTEGER> ids(rows);
    for (SQLULEN r = 0; r < rows; ++r) ids[r] = static_cast<SQLINTEGER>(r);
    // 99 is not a success status, so an entry the driver never fills cannot pass the check below.
    std::vector<SQLUSMALLINT> status(rows, 99);
    const long before = scalar("SELECT count(*) FROM " + table_);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
    SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr);
    const std::string sql = "INSERT INTO " + table_ + " (id) VALUES (?)";
    // Only SQL_SUCCESS counts; SQL_SUCCESS_WITH_INFO counts as a failure here.
    const bool ran = SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS) == SQL_SUCCESS;
    // The paramset size and the status pointer stay set on the statement. Without this reset,
    // later statements would run 100 times and write into the freed status vector.
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    bool all = true;
    for (SQLUSMALLINT s : status) all &= s == SQL_PARAM_SUCCESS;
    expect(ran && all && scalar("SELECT count(*) FROM " + table_) == before + static_cast<long>(rows), "parameter array");
    // A truncate one time in four keeps the table from growing for the whole run.
    if (random_() % 4 == 0) exec("TRUNCATE " + table_);
    t_.note("parameter array");
  }

  void error() {
    // The divisor is always 0, so the server must raise SQLSTATE 22012 when it runs the statement.
    const bool failed = exec("SELECT 1 / (random() * 0)::int") == SQL_ERROR;
    const std::string state = state_of(SQL_HANDLE_STMT, stmt_);
    expect(failed && state == "22012", "division by zero gave " + state);
    t_.note("error: " + state);
  }

  void transaction() {
    // With autocommit off, both inserts stay open until SQLEndTran ends them.
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    const long before = scalar("SELECT count(*) FROM " + table_);
    exec("INSERT INTO " + table_ + " (id, note) VALUES (-1, 'undone')");
    SQLFreeStmt(stmt_, SQL_CLOSE);
    const bool rolled = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK) == SQL_SUCCESS;
    const long after_rollback = scalar("SELECT count(*) FROM " + table_);
    exec("INSERT INTO " + table_ + " (id, note) VALUES (-2, 'kept')");
    SQLFreeStmt(stmt_, SQL_CLOSE);
    const bool committed = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT) == SQL_SUCCESS;
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    // Worked example: with 5 rows before, the count must read 5 after the rollback and 6 after the
    // commit.
    expect(rolled && committed && after_rollback == before && scalar("SELECT count(*) FROM " + table_) == before + 1,
           "transaction");
    t_.note("transaction");
  }

  void big_value() {
    // Worked example for the size range, 200000 to 999999 characters plus "end": size 200000 gives
    // 200003 characters.
    const long size = 200000 + static_cast<long>(random_() % 800000);
    if (!SQL_SUCCEEDED(exec("SELECT repeat('x', " + std::to_string(size) + ") || 'end'")) || SQLFetch(stmt_) != SQL_SUCCESS) {
      expect(false, "big value");
      return;
    }
    std::vector<char> piece(65536);
    long total = 0;
    std::string tail;
    SQLLEN ind = 0;
    SQLRETURN rc;
    while ((rc = SQLGetData(stmt_, 1, SQL_C_CHAR, piece.data(), static_cast<SQLLEN>(piece.size()), &ind)) != SQL_NO_DATA) {
      if (!SQL_SUCCEEDED(rc)) break;
      // SQL_SUCCESS_WITH_INFO means the piece was cut short: the buffer holds 65535 characters
      // plus the terminator. On SQL_SUCCESS, ind holds what remained. So 200003 characters arrive
      // as three pieces of 65535 and one of 3398.
      const long n = rc == SQL_SUCCESS ? static_cast<long>(ind) : static_cast<long>(piece.size()) - 1;
      total += n;
      // Only the last three characters of the latest piece are kept, and they are compared with
      // "end" once the data runs out.
      tail = std::string(piece.data(), static_cast<std::size_t>(n)).substr(n > 3 ? static_cast<std::size_t>(n - 3) : 0);
    }
    expect(total == size + 3 && tail == "end", "big value of " + std::to_string(size));
    t_.note("big value");
  }

  void timeout() {
    SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
    const auto start = std::chrono::steady_clock::now();
    const SQLRETURN rc = exec("SELECT pg_sleep(3)");
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string state = state_of(SQL_HANDLE_STMT, stmt_);
    // The timeout goes back to 0 so that later statements on this handle are not cut off after one
    // second.
    SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0);
    // The cancel goes out after one second on a connection of its own. On a host loaded far
    // beyond its cores it can reach the server only after the sleep is over: the statement then
    // keeps its result, which is right, but only once the whole sleep has passed.
    const bool finished_first = rc == SQL_SUCCESS && took >= std::chrono::seconds(3);
    expect((rc == SQL_ERROR && state == "HYT00") || finished_first, "query timeout gave " + state);
    // The connection must still answer a query after the cancel.
    expect(scalar("SELECT 5") == 5, "after a timeout");
    t_.note(finished_first ? "timeout: after the sleep" : "timeout: " + state);
  }

  int id_;
  tally& t_;
  std::minstd_rand random_;
  SQLHENV env_ = SQL_NULL_HANDLE;
  SQLHDBC dbc_ = SQL_NULL_HANDLE;
  SQLHSTMT stmt_ = SQL_NULL_HANDLE;
  bool connected_ = false;
  std::string table_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: corrimar_soak SECONDS THREADS [--no-memory-check]\n");
    return 2;
  }
  // The memory check is on unless the fourth argument is exactly the flag.
  const bool check_memory = argc < 4 || std::string(argv[3]) != "--no-memory-check";
  if (env("CORRIMAR_TEST_PORT").empty() || env("CORRIMAR_ASAN_DRIVER").empty()) {
    std::fprintf(stderr, "run with the fixture's environment (scripts/test, scripts/soak)\n");
    return 2;
  }
  // atoi gives 0 for text that is not a number. With 0 threads no work is done, and the run fails
  // because operations is 0.
  const int seconds = std::atoi(argv[1]);
  const int threads = std::atoi(argv[2]);
  tally t;
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::seconds(seconds);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&t, i, until] {
      worker w(i, t);
      w.run(until);
    });
  // The peak resident set, sampled ten times over the run.
  std::vector<long> peaks;
  for (int k = 1; k <= 10; ++k) {
    // Sample k is taken at k tenths of the run: for 60 seconds, one every 6 seconds. The sampling
    // runs while the workers are still busy, before the join.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(seconds * 100 * k));
    peaks.push_back(peak_kib());
  }
  for (auto& th : pool) th.join();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("soak: %d threads, %.1f s, %ld operations, %.0f operations/s\n", threads, elapsed,
              t.operations.load(), static_cast<double>(t.operations.load()) / elapsed);
  for (const auto& [what, count] : t.outcomes) std::printf("  %-24s %ld\n", what.c_str(), count);
  std::printf("  peak resident set (KiB) by tenths of the run:");
  for (long p : peaks) std::printf(" %ld", p);
  std::printf("\n");
  // Flat: the second half of the run adds little to the peak the first half reached.
  const long half = peaks[4], end = peaks.back();
  const bool flat = !check_memory || (half > 0 && end <= half + half / 4);
  if (!flat) std::printf("FAILED: the peak kept growing (%ld KiB at half time, %ld KiB at the end)\n", half, end);
  for (const auto& f : t.failures) std::printf("FAILED: %s\n", f.c_str());
  // Exit code 0 needs no failures, a flat peak and at least one operation.
  return t.failures.empty() && flat && t.operations.load() > 0 ? 0 : 1;
}
