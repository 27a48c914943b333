// SQLCancel from another thread during a streaming fetch, on the driver itself (a driver
// manager may answer the fetch after a cancel on its own): the fetch returns HY008.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "api_fixture.h"

namespace {

// Returns an empty string for an unset variable, so the skip check and the connection string never
// build a std::string from a null pointer.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

TEST(CancelFetch, TheFetchStopsWithHY008AndTheConnectionGoesOn) {
  // Without the port variable there is no server to stream rows from, so the test skips instead of
  // failing.
  if (env("CORRIMAR_TEST_PORT").empty()) GTEST_SKIP() << "no fixture server (run scripts/test)";
  SQLHENV henv = SQL_NULL_HANDLE;
  SQLHDBC hdbc = SQL_NULL_HANDLE;
  SQLHSTMT hstmt = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv), SQL_SUCCESS);
  SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc), SQL_SUCCESS);
  std::string cs = "SERVER=" + env("CORRIMAR_TEST_HOST") + ";PORT=" + env("CORRIMAR_TEST_PORT") +
                   ";DATABASE=" + env("CORRIMAR_TEST_DB") + ";UID=" + env("CORRIMAR_TEST_USER_TRUST") + ";";
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(hdbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr,
                                             0, nullptr, SQL_DRIVER_NOPROMPT)));
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt), SQL_SUCCESS);
  // The row count is large so the cancel can land while rows are still streaming; the check that
  // rows stays below three million confirms the fetch stopped early.
  std::string sql = "SELECT g FROM generate_series(1, 3000000) g";
  ASSERT_EQ(SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  std::atomic<bool> done{false};
  // The canceller waits 50 ms so the fetch loop has started, then repeats SQLCancel every 5 ms
  // until the loop ends, so a cancel that lands between fetches is followed by another.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (!done.load()) {
      SQLCancel(hstmt);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  long rows = 0;
  SQLRETURN rc;
  while ((rc = SQLFetch(hstmt)) == SQL_SUCCESS) ++rows;
  // done is set only after the loop, and join follows, so no SQLCancel runs on hstmt while its
  // diagnostics are read and the handle is reused.
  done.store(true);
  canceller.join();
  // The loop stops on the first result other than SQL_SUCCESS; a cancelled fetch must give
  // SQL_ERROR, not the SQL_NO_DATA that ends the series.
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(first_diag(SQL_HANDLE_STMT, hstmt).sqlstate, "HY008");
  EXPECT_LT(rows, 3000000);
  // The connection answers the next statement.
  SQLFreeStmt(hstmt, SQL_CLOSE);
  // SQL_CLOSE above discards the cancelled cursor, so the same statement handle can run a fresh
  // query and show that the connection still answers.
  sql = "SELECT 42";
  ASSERT_EQ(SQLExecDirect(hstmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt), SQL_SUCCESS);
  SQLINTEGER v = 0;
  SQLGetData(hstmt, 1, SQL_C_SLONG, &v, 0, nullptr);
  EXPECT_EQ(v, 42);
  SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  SQLDisconnect(hdbc);
  SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
  SQLFreeHandle(SQL_HANDLE_ENV, henv);
}

}  // namespace
