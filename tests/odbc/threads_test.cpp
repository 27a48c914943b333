// Statements of one connection used from several threads at once, as ODBC allows: each thread
// executes and fetches on its own statement, and every row it gets must be its own; statements
// come and go while failed calls' records are read back; SQLCancel from another thread stops
// the statement it is aimed at and nothing else.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "driver_entries.h"

namespace {

// Runs work(0) .. work(count - 1), each on a thread of its own, and waits for all of them.
template <class F>
void run_threads(int count, F&& work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) threads.emplace_back(work, t);
  for (auto& t : threads) t.join();
}

// The first failure each thread noted, one a line.
std::string failure_report(const std::vector<std::string>& first_failure) {
  std::string report;
  for (const auto& f : first_failure)
    if (!f.empty()) report += f + "\n";
  return report;
}

class Threads : public odbc_test {};

TEST_F(Threads, FourStatementsOfOneConnectionRunConcurrently) {
  ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust())), SQL_SUCCESS) << dbc_diags();
  constexpr int thread_count = 4;
  constexpr int rounds = 150;
  std::atomic<int> failures{0};
  std::vector<std::string> first_failure(thread_count);

  auto work = [&](int tag) {
    SQLHSTMT stmt = SQL_NULL_HANDLE;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) {
      ++failures;
      return;
    }
    auto fail = [&](const std::string& what) {
      if (failures.fetch_add(1) < 20 && first_failure[tag].empty())
        first_failure[tag] = what + ": " + diag_summary(SQL_HANDLE_STMT, stmt);
    };
    for (int round = 0; round < rounds; ++round) {
      // Sizes vary, so that replies of different lengths interleave on the wire; some are long
      // enough to be set aside for another thread's statement while still streaming.
      const int rows = 1 + (round * 37 + tag * 11) % (round % 10 == 0 ? 3000 : 40);
      const std::string sql = "SELECT " + std::to_string(tag) + ", g, 'thread " + std::to_string(tag) +
                              "' FROM generate_series(1, " + std::to_string(rows) + ") g";
      if (SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS) != SQL_SUCCESS) {
        fail("execute");
        continue;
      }
      SQLSMALLINT columns = 0;
      if (SQLNumResultCols(stmt, &columns) != SQL_SUCCESS || columns != 3) fail("columns");
      SQLINTEGER got_tag = -1, g = -1;
      char text[32] = {0};
      SQLLEN ind = 0;
      int seen = 0;
      SQLRETURN rc;
      while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
        ++seen;
        if (SQLGetData(stmt, 1, SQL_C_SLONG, &got_tag, 0, nullptr) != SQL_SUCCESS ||
            SQLGetData(stmt, 2, SQL_C_SLONG, &g, 0, nullptr) != SQL_SUCCESS ||
            SQLGetData(stmt, 3, SQL_C_CHAR, text, sizeof text, &ind) != SQL_SUCCESS) {
          fail("get data");
          break;
        }
        if (got_tag != tag || g != seen || std::string(text) != "thread " + std::to_string(tag)) {
          fail("row " + std::to_string(seen) + " of thread " + std::to_string(tag) + " holds " +
               std::to_string(got_tag) + "/" + std::to_string(g) + "/" + text);
          break;
        }
      }
      if (rc != SQL_NO_DATA && rc != SQL_SUCCESS) fail("fetch");
      if (rc == SQL_NO_DATA && seen != rows)
        fail("thread " + std::to_string(tag) + " got " + std::to_string(seen) + " of " + std::to_string(rows) + " rows");
      SQLFreeStmt(stmt, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  };

  run_threads(thread_count, work);
  EXPECT_EQ(failures.load(), 0) << failure_report(first_failure);
  // The connection is still in step afterwards.
  SQLHSTMT stmt = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 42")), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLINTEGER v = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 42);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// Catalog calls on statements of one connection at once: each thread asks about a table of its
// own and must get exactly that table's columns, key and indexes.
TEST_F(Threads, CatalogCallsOfOneConnectionRunConcurrently) {
  ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust())), SQL_SUCCESS) << dbc_diags();
  constexpr int thread_count = 4;
  constexpr int rounds = 40;
  SQLHSTMT setup = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &setup), SQL_SUCCESS);
  auto run = [&](const std::string& sql) {
    SQLRETURN rc = SQLExecDirect(setup, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    SQLFreeStmt(setup, SQL_CLOSE);
    return rc;
  };
  run("DROP SCHEMA IF EXISTS threads_catalog CASCADE");
  ASSERT_EQ(run("CREATE SCHEMA threads_catalog"), SQL_SUCCESS) << diag_summary(SQL_HANDLE_STMT, setup);
  // Table t has t + 2 columns, a key on its last two and an index on its first.
  for (int t = 0; t < thread_count; ++t) {
    std::string cols;
    for (int c = 0; c < t + 2; ++c) cols += (c > 0 ? ", c" : "c") + std::to_string(c) + " int NOT NULL";
    const std::string name = "threads_catalog.t" + std::to_string(t);
    ASSERT_EQ(run("CREATE TABLE " + name + " (" + cols + ", PRIMARY KEY (c" + std::to_string(t + 1) + ", c" +
                  std::to_string(t) + "))"),
              SQL_SUCCESS);
    ASSERT_EQ(run("CREATE INDEX t" + std::to_string(t) + "_first ON " + name + " (c0)"), SQL_SUCCESS);
  }
  std::atomic<int> failures{0};
  std::vector<std::string> first_failure(thread_count);

  auto work = [&](int tag) {
    SQLHSTMT stmt = SQL_NULL_HANDLE;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) {
      ++failures;
      return;
    }
    auto fail = [&](const std::string& what) {
      if (failures.fetch_add(1) < 20 && first_failure[tag].empty())
        first_failure[tag] = what + ": " + diag_summary(SQL_HANDLE_STMT, stmt);
    };
    // The text of column `column` of every row.
    auto rows_of = [&](SQLUSMALLINT column) {
      std::vector<std::string> out;
      char text[128];
      SQLLEN ind = 0;
      while (SQLFetch(stmt) == SQL_SUCCESS) {
        if (!SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_CHAR, text, sizeof text, &ind))) fail("get data");
        out.emplace_back(ind == SQL_NULL_DATA ? "(null)" : text);
      }
      SQLFreeStmt(stmt, SQL_CLOSE);
      return out;
    };
    std::string schema = "threads_catalog", table = "t" + std::to_string(tag);
    auto s = reinterpret_cast<SQLCHAR*>(schema.data());
    auto t = reinterpret_cast<SQLCHAR*>(table.data());
    std::vector<std::string> want_columns, want_key = {"c" + std::to_string(tag + 1), "c" + std::to_string(tag)};
    for (int c = 0; c < tag + 2; ++c) want_columns.push_back("c" + std::to_string(c));
    for (int round = 0; round < rounds; ++round) {
      if (SQLColumns(stmt, nullptr, 0, s, SQL_NTS, t, SQL_NTS, nullptr, 0) != SQL_SUCCESS) fail("SQLColumns");
      if (auto got = rows_of(4); got != want_columns) fail("columns of " + table);
      if (SQLPrimaryKeys(stmt, nullptr, 0, s, SQL_NTS, t, SQL_NTS) != SQL_SUCCESS) fail("SQLPrimaryKeys");
      if (auto got = rows_of(4); got != want_key) fail("key of " + table);
      if (SQLStatistics(stmt, nullptr, 0, s, SQL_NTS, t, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK) != SQL_SUCCESS)
        fail("SQLStatistics");
      // the table's own row, then the unique key's two columns, then the other index's one
      if (auto got = rows_of(9); got != std::vector<std::string>{"(null)", want_key[0], want_key[1], "c0"})
        fail("index columns of " + table);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  };

  run_threads(thread_count, work);
  EXPECT_EQ(failures.load(), 0) << failure_report(first_failure);
  run("DROP SCHEMA threads_catalog CASCADE");
  SQLFreeHandle(SQL_HANDLE_STMT, setup);
}

// Statements allocated and freed on one connection while other threads fail calls on their own
// statements and on the connection and read the records back: every record read must be the one
// its call posted (on the shared connection, none once another thread's call cleared it). The
// calls go to the driver itself: the driver manager keeps its own copies of a connection's
// records, which it does not guard against such use.
TEST_F(Threads, DiagnosticsStayIntactWhileStatementsComeAndGo) {
  direct_connection connection;
  ASSERT_TRUE(connection.connected) << fixture_env::driver();
  const odbc_api& api = connection.api;
  SQLHDBC hdbc = connection.dbc;
  constexpr int allocators = 2;
  constexpr int failers = 2;
  constexpr int rounds = 200;
  std::atomic<int> failures{0};
  std::vector<std::string> first_failure(allocators + failers);
  auto fail = [&](int tag, const std::string& what) {
    if (failures.fetch_add(1) < 20 && first_failure[tag].empty()) first_failure[tag] = what;
  };

  auto allocate_and_free = [&](int tag) {
    for (int round = 0; round < rounds; ++round) {
      SQLHSTMT s = SQL_NULL_HANDLE;
      if (api.alloc_handle(SQL_HANDLE_STMT, hdbc, &s) != SQL_SUCCESS) {
        fail(tag, "allocation: " + first_diag_record(api, SQL_HANDLE_DBC, hdbc).message);
        continue;
      }
      if (api.free_handle(SQL_HANDLE_STMT, s) != SQL_SUCCESS) fail(tag, "free");
    }
  };
  auto fail_calls = [&](int tag) {
    SQLHSTMT s = SQL_NULL_HANDLE;
    if (api.alloc_handle(SQL_HANDLE_STMT, hdbc, &s) != SQL_SUCCESS) {
      fail(tag, "allocation");
      return;
    }
    const std::string table = "no_such_table_" + std::to_string(tag);
    std::string sql = "SELECT * FROM " + table;
    for (int round = 0; round < rounds; ++round) {
      if (api.exec_direct(s, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS) != SQL_ERROR)
        fail(tag, "the statement did not fail");
      const diag_entry own = first_diag_record(api, SQL_HANDLE_STMT, s);
      if (own.sqlstate != "42S02" || own.message.find(table) == std::string::npos)
        fail(tag, "statement record: " + own.sqlstate + " " + own.message);
      SQLINTEGER value = 0;
      if (api.get_connect_attr(hdbc, 4242, &value, 0, nullptr) != SQL_ERROR) fail(tag, "attribute 4242 answered");
      const diag_entry shared = first_diag_record(api, SQL_HANDLE_DBC, hdbc);
      if (shared.sqlstate != "HY092" && !shared.sqlstate.empty())
        fail(tag, "connection record: " + shared.sqlstate + " " + shared.message);
    }
    api.free_handle(SQL_HANDLE_STMT, s);
  };

  run_threads(allocators + failers, [&](int t) { t < allocators ? allocate_and_free(t) : fail_calls(t); });
  EXPECT_EQ(failures.load(), 0) << failure_report(first_failure);
  EXPECT_TRUE(connection.close());
}

// Calls SQLCancel on `stmt` every millisecond while this lives.
class canceller {
 public:
  canceller(const odbc_api& api, SQLHSTMT stmt)
      : thread_([this, &api, stmt] {
          while (!done_.load()) {
            api.cancel(stmt);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~canceller() {
    done_.store(true);
    thread_.join();
  }
  canceller(const canceller&) = delete;
  canceller& operator=(const canceller&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A value of four 1 MiB pieces sent at execution while another thread cancels the statement
// every millisecond. A cancel ends the sequence at the sender's next SQLPutData or SQLParamData
// (HY008; 57014 when it stopped the execution on the server; the driver manager may refuse the
// next call itself with HY010 once it took a cancel as the end of the sequence). The values
// stay the sender's: no other thread touches them. Every execution, and the last one after the
// cancels, runs the statement as prepared.
void send_values_while_cancelled(const odbc_api& api, SQLHDBC hdbc, const std::vector<std::string>& accepted) {
  SQLHSTMT s = SQL_NULL_HANDLE;
  ASSERT_EQ(api.alloc_handle(SQL_HANDLE_STMT, hdbc, &s), SQL_SUCCESS);
  std::string sql = "SELECT octet_length(?)";
  ASSERT_EQ(api.prepare(s, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  SQLLEN at_execution = SQL_DATA_AT_EXEC;
  ASSERT_EQ(api.bind_parameter(s, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0,
                               reinterpret_cast<SQLPOINTER>(1), 0, &at_execution),
            SQL_SUCCESS);
  const std::string piece(1 << 20, 'x');
  constexpr int pieces = 4;
  auto send_value = [&]() -> SQLRETURN {
    SQLRETURN rc = api.execute(s);
    SQLPOINTER token = nullptr;
    if (rc == SQL_NEED_DATA) rc = api.param_data(s, &token);
    for (int i = 0; i < pieces && rc == SQL_NEED_DATA; ++i)
      if (SQLRETURN put = api.put_data(s, const_cast<char*>(piece.data()), static_cast<SQLLEN>(piece.size()));
          put != SQL_SUCCESS)
        return put;
    return rc == SQL_NEED_DATA ? api.param_data(s, &token) : rc;
  };
  int stopped = 0, completed = 0;
  std::vector<std::string> states;
  {
    const canceller cancels(api, s);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (stopped < 20 && std::chrono::steady_clock::now() < until) {
      if (SQL_SUCCEEDED(send_value())) {
        ++completed;
        api.free_stmt(s, SQL_CLOSE);
        continue;
      }
      ++stopped;
      const std::string state = first_diag_record(api, SQL_HANDLE_STMT, s).sqlstate;
      if (std::find(states.begin(), states.end(), state) == states.end()) states.push_back(state);
    }
  }
  std::string seen, unexpected;
  for (const auto& state : states) {
    seen += state + " ";
    if (std::find(accepted.begin(), accepted.end(), state) == accepted.end()) unexpected += state + " ";
  }
  EXPECT_GT(stopped, 0) << completed << " executions completed, none was cancelled";
  EXPECT_EQ(unexpected, "") << seen;
  EXPECT_NE(std::find(states.begin(), states.end(), "HY008"), states.end()) << seen;
  api.free_stmt(s, SQL_CLOSE);
  ASSERT_EQ(send_value(), SQL_SUCCESS) << first_diag_record(api, SQL_HANDLE_STMT, s).message;
  ASSERT_EQ(api.fetch(s), SQL_SUCCESS);
  SQLINTEGER length = 0;
  ASSERT_EQ(api.get_data(s, 1, SQL_C_SLONG, &length, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(length, pieces * static_cast<SQLINTEGER>(piece.size()));
  api.free_handle(SQL_HANDLE_STMT, s);
}

TEST_F(Threads, CancelEndsDataAtExecutionInTheSendingThread) {
  {
    SCOPED_TRACE("the driver itself");
    direct_connection connection;
    ASSERT_TRUE(connection.connected) << fixture_env::driver();
    send_values_while_cancelled(connection.api, connection.dbc, {"HY008", "57014"});
  }
#if !defined(__SANITIZE_THREAD__)
  // Through the driver manager as well, but not under ThreadSanitizer: unixODBC's own
  // bookkeeping of a SQLCancel during data at execution is unguarded (in libodbc itself).
  SCOPED_TRACE("through the driver manager");
  ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust())), SQL_SUCCESS) << dbc_diags();
  send_values_while_cancelled(odbc_api{}, dbc, {"HY008", "57014", "HY010"});
#endif
}

// Six threads run statements of one connection, short and long, some waiting on the server,
// while SQLCancel is aimed at the first thread's statement every millisecond. The others never
// see a cancel. The first one's calls complete or fail with HY008 (57014 when the server
// stopped its query), and what it fetched is right: a row SQLFetch returned can always be
// read with SQLGetData, which has nothing on the server to stop.
TEST_F(Threads, CancelStopsOnlyTheStatementItIsAimedAt) {
  direct_connection connection;
  ASSERT_TRUE(connection.connected) << fixture_env::driver();
  const odbc_api& api = connection.api;
  constexpr int thread_count = 6;
  std::vector<SQLHSTMT> stmts(thread_count, SQL_NULL_HANDLE);
  for (auto& s : stmts) ASSERT_EQ(api.alloc_handle(SQL_HANDLE_STMT, connection.dbc, &s), SQL_SUCCESS);
  std::atomic<int> failures{0}, target_stopped{0};
  std::vector<std::string> first_failure(thread_count);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);

  auto fault = [&](int tag, const std::string& what) {
    if (failures.fetch_add(1) < 20 && first_failure[tag].empty())
      first_failure[tag] = "thread " + std::to_string(tag) + ": " + what;
  };

  auto work = [&](int tag) {
    SQLHSTMT s = stmts[static_cast<std::size_t>(tag)];
    auto record = [&] {
      const diag_entry d = first_diag_record(api, SQL_HANDLE_STMT, s);
      return "[" + d.sqlstate + "] " + d.message;
    };
    // A call that may be cancelled failed: for the target, a cancel; for anyone else, a fault.
    auto failed = [&](const std::string& what) {
      const std::string state = first_diag_record(api, SQL_HANDLE_STMT, s).sqlstate;
      if (tag == 0 && (state == "HY008" || state == "57014"))
        target_stopped.fetch_add(1);
      else
        fault(tag, what + ": " + record());
    };
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
      const int rows = round % 3 == 0 ? 20000 : 1 + (round * 37 + tag * 11) % 300;
      std::string sql = "SELECT " + std::to_string(tag) + ", g FROM generate_series(1, " + std::to_string(rows) +
                        ") g" + (round % 2 == 0 ? ", pg_sleep(0.002)" : "");
      if (api.exec_direct(s, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS) != SQL_SUCCESS) {
        failed("execute");
        api.free_stmt(s, SQL_CLOSE);
        continue;
      }
      int seen = 0;
      SQLRETURN rc;
      while ((rc = api.fetch(s)) == SQL_SUCCESS) {
        ++seen;
        SQLINTEGER got_tag = -1, g = -1;
        if (api.get_data(s, 1, SQL_C_SLONG, &got_tag, 0, nullptr) != SQL_SUCCESS ||
            api.get_data(s, 2, SQL_C_SLONG, &g, 0, nullptr) != SQL_SUCCESS) {
          fault(tag, "reading row " + std::to_string(seen) + ": " + record());
          break;
        }
        if (got_tag != tag || g != seen) {
          fault(tag, "row " + std::to_string(seen) + " holds " + std::to_string(got_tag) + "/" + std::to_string(g));
          break;
        }
      }
      if (rc == SQL_NO_DATA && seen != rows)
        fault(tag, "got " + std::to_string(seen) + " of " + std::to_string(rows) + " rows");
      else if (rc != SQL_NO_DATA && rc != SQL_SUCCESS)
        failed("fetch after " + std::to_string(seen) + " rows");
      api.free_stmt(s, SQL_CLOSE);
    }
  };
  {
    const canceller cancels(api, stmts[0]);
    run_threads(thread_count, work);
  }
  EXPECT_EQ(failures.load(), 0) << failure_report(first_failure);
  EXPECT_GT(target_stopped.load(), 0);
  // The connection still answers correctly afterwards.
  std::string sql = "SELECT 42";
  ASSERT_EQ(api.exec_direct(stmts[1], reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(api.fetch(stmts[1]), SQL_SUCCESS);
  SQLINTEGER v = 0;
  ASSERT_EQ(api.get_data(stmts[1], 1, SQL_C_SLONG, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 42);
  for (auto s : stmts) api.free_handle(SQL_HANDLE_STMT, s);
  EXPECT_TRUE(connection.close());
}

}  // namespace
