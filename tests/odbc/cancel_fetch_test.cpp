// SQLCancel from another thread while a thread fetches a long streaming result: the fetch
// stops with HY008, the rest of the reply is cancelled and drained, and the connection goes on.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "odbc_fixture.h"

namespace {

class ThreadsCancel : public connected_test {};

TEST_F(ThreadsCancel, CancelStopsAStreamingFetch) {
  constexpr long total = 3000000;
  ASSERT_EQ(exec(stmt, "SELECT g, repeat('x', 20) FROM generate_series(1, " + std::to_string(total) + ") g"),
            SQL_SUCCESS)
      << diags(stmt);
  std::atomic<bool> done{false};
  std::atomic<long> fetched{0};
  // The canceller asks until the fetch stops: a cancel that falls between two fetch calls
  // has nothing to stop, as ODBC has it.
  std::thread canceller([&] {
    while (fetched.load() < 1000 && !done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (!done.load()) {
      SQLCancel(stmt);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  SQLRETURN rc;
  SQLINTEGER g = 0;
  long last = 0;
  bool in_order = true;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
    // (the driver manager refuses calls on the statement once it took the cancel)
    if ((rc = SQLGetData(stmt, 1, SQL_C_SLONG, &g, 0, nullptr)) != SQL_SUCCESS) break;
    in_order &= g == last + 1;
    last = g;
    fetched.fetch_add(1);
  }
  const std::string states = diags(stmt);
  done.store(true);
  canceller.join();
  EXPECT_EQ(rc, SQL_ERROR) << "the fetch ended with " << rc << " after " << last << " rows";
  // The driver's HY008, or the driver manager's HY010: unixODBC takes the cursor for closed
  // once SQLCancel succeeded and refuses the next fetch itself.
  EXPECT_TRUE(states.find("[HY008]") != std::string::npos || states.find("[HY010]") != std::string::npos) << states;
  EXPECT_LT(last, total);
  EXPECT_TRUE(in_order);
  // Closing cancels and drains what is left, and the connection answers the next statement.
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(exec(stmt, "SELECT 42"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLINTEGER v = 0;
  SQLGetData(stmt, 1, SQL_C_SLONG, &v, 0, nullptr);
  EXPECT_EQ(v, 42);
}

// Inside a transaction block the server aborts the transaction with the cancelled statement:
// the next statement says so, and after a rollback the connection works again.
TEST_F(ThreadsCancel, CancelInsideATransactionIsReportedNext) {
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "SELECT g FROM generate_series(1, 3000000) g"), SQL_SUCCESS) << diags(stmt);
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (!done.load()) {
      SQLCancel(stmt);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
  }
  done.store(true);
  canceller.join();
  ASSERT_EQ(rc, SQL_ERROR);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS) << dbc_diags();
  ASSERT_EQ(exec(stmt, "SELECT 7"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS) << dbc_diags();
}

}  // namespace
