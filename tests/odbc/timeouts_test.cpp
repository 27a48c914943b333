// Timeouts through the driver manager: a statement that runs longer than its query timeout is
// cancelled and reported with HYT00, and the connection goes on working.
#include <chrono>
#include <string>

#include "odbc_fixture.h"

namespace {

class timeouts_test : public connected_test {};

TEST_F(timeouts_test, a_statement_longer_than_its_query_timeout_is_cancelled) {
  for (const bool with_parameter : {false, true}) {
    SCOPED_TRACE(with_parameter ? "with a parameter" : "plain");
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    double seconds = 5;
    if (with_parameter) {
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &seconds, 0, nullptr),
                SQL_SUCCESS);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exec(stmt, with_parameter ? "SELECT pg_sleep(?)" : "SELECT pg_sleep(5)"), SQL_ERROR);
    const auto took = std::chrono::steady_clock::now() - start;
    // The sleep would take 5 s; the cancel ends it soon after the timeout's second.
    EXPECT_LT(took, std::chrono::milliseconds(4000));
    const auto records = all_diags(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].sqlstate, "HYT00") << diags(stmt);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    // The connection goes on; a statement within the timeout is untouched.
    ASSERT_EQ(exec(stmt, "SELECT 42"), SQL_SUCCESS) << diags(stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLINTEGER value = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 42);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

}  // namespace
