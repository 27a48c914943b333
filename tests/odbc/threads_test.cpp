// Statements of one connection used from several threads at once, as ODBC allows: each thread
// executes and fetches on its own statement, and every row it gets must be its own; statements
// come and go while failed calls' records are read back.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "driver_entries.h"

namespace {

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

  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) threads.emplace_back(work, t);
  for (auto& t : threads) t.join();
  std::string report;
  for (const auto& f : first_failure)
    if (!f.empty()) report += f + "\n";
  EXPECT_EQ(failures.load(), 0) << report;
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

  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) threads.emplace_back(work, t);
  for (auto& t : threads) t.join();
  std::string report;
  for (const auto& f : first_failure)
    if (!f.empty()) report += f + "\n";
  EXPECT_EQ(failures.load(), 0) << report;
  run("DROP SCHEMA threads_catalog CASCADE");
  SQLFreeHandle(SQL_HANDLE_STMT, setup);
}

// Statements allocated and freed on one connection while other threads fail calls on their own
// statements and on the connection and read the records back: every record read must be the one
// its call posted (on the shared connection, none once another thread's call cleared it). The
// calls go to the driver itself: the driver manager keeps its own copies of a connection's
// records, which it does not guard against such use.
TEST_F(Threads, DiagnosticsStayIntactWhileStatementsComeAndGo) {
  const driver_library library;
  ASSERT_TRUE(library.found()) << fixture_env::driver();
  const odbc_api& api = library.api;
  SQLHENV henv = SQL_NULL_HANDLE;
  SQLHDBC hdbc = SQL_NULL_HANDLE;
  ASSERT_EQ(api.alloc_handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv), SQL_SUCCESS);
  ASSERT_EQ(api.set_env_attr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
            SQL_SUCCESS);
  ASSERT_EQ(api.alloc_handle(SQL_HANDLE_DBC, henv, &hdbc), SQL_SUCCESS);
  std::string in = fixture_connection_string(fixture_role::trust());
  ASSERT_EQ(api.driver_connect(hdbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS);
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

  std::vector<std::thread> threads;
  for (int t = 0; t < allocators; ++t) threads.emplace_back(allocate_and_free, t);
  for (int t = allocators; t < allocators + failers; ++t) threads.emplace_back(fail_calls, t);
  for (auto& t : threads) t.join();
  std::string report;
  for (const auto& f : first_failure)
    if (!f.empty()) report += f + "\n";
  EXPECT_EQ(failures.load(), 0) << report;
  EXPECT_EQ(api.disconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(api.free_handle(SQL_HANDLE_DBC, hdbc), SQL_SUCCESS);
  EXPECT_EQ(api.free_handle(SQL_HANDLE_ENV, henv), SQL_SUCCESS);
}

}  // namespace
