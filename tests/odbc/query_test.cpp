// Query round trips through the driver manager: result sets, row counts, errors in a batch,
// several statements on one connection, cancel.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "odbc_fixture.h"

namespace {

// Helpers for the tests below, which run on the statement `stmt` and connection `dbc` that the
// base fixture gives them.
class Query : public connected_test {
 protected:
  SQLSMALLINT columns(SQLHSTMT s) {
    // Starts at -1 so that a failed SQLNumResultCols leaves a count no test expects, and the
    // EXPECT above it prints the diagnostics.
    SQLSMALLINT n = -1;
    EXPECT_EQ(SQLNumResultCols(s, &n), SQL_SUCCESS) << diags(s);
    return n;
  }
  // The first column of the current row as text.
  std::string text(SQLHSTMT s, SQLUSMALLINT column = 1) {
    // Holds up to 255 bytes plus the terminator; a longer value comes back truncated, and
    // SQL_SUCCESS_WITH_INFO still passes SQL_SUCCEEDED.
    char buffer[256] = {0};
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(s, column, SQL_C_CHAR, buffer, sizeof buffer, &ind);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diags(s);
    // A NULL value becomes the literal text "NULL", so a caller cannot tell it from the string
    // 'NULL'.
    return ind == SQL_NULL_DATA ? "NULL" : buffer;
  }
  SQLLEN row_count(SQLHSTMT s) {
    // Starts at -2 so that a failed call differs from the -1 the driver reports for result sets.
    SQLLEN n = -2;
    EXPECT_EQ(SQLRowCount(s, &n), SQL_SUCCESS) << diags(s);
    return n;
  }
};

// Two statements in one text give two result sets: SQLMoreResults moves from the 1-column set to
// the 3-column one, then returns SQL_NO_DATA after the last.
TEST_F(Query, SeveralResultSetsOfDifferentWidths) {
  ASSERT_EQ(exec(stmt, "SELECT 1; SELECT 1,2,3"), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(columns(stmt), 1);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(text(stmt), "1");
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  ASSERT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(columns(stmt), 3);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(text(stmt, 3), "3");
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
}

// Only row 1 of 50 is fetched, so SQLMoreResults must discard the other 49. The empty second set
// still counts as a result set (1 column, no rows) before the third.
TEST_F(Query, MoreResultsSkipsUnreadRowsAndEmptyResultSets) {
  ASSERT_EQ(exec(stmt, "SELECT n FROM generate_series(1,50) n; SELECT 1 WHERE false; SELECT 'x', 'y'"),
            SQL_SUCCESS)
      << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(columns(stmt), 1);
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);  // the empty result set has no rows of its own
  ASSERT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(columns(stmt), 2);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(text(stmt, 2), "y");
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
}

TEST_F(Query, ResultSetWithoutRowsIsStillDescribed) {
  ASSERT_EQ(exec(stmt, "SELECT 1 AS a, 'b' AS b WHERE false"), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(columns(stmt), 2);
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  // A SELECT reports -1 and not 0, even when it found no rows.
  EXPECT_EQ(row_count(stmt), -1);
}

// exec succeeds because the first statement's result comes first; the division by zero surfaces
// only at SQLMoreResults, as SQLSTATE 22012.
TEST_F(Query, ErrorInTheSecondStatementOfABatch) {
  ASSERT_EQ(exec(stmt, "SELECT 1; SELECT 1/0"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(text(stmt), "1");
  EXPECT_EQ(SQLMoreResults(stmt), SQL_ERROR);
  EXPECT_NE(diags(stmt).find("[22012]"), std::string::npos) << diags(stmt);
  // After closing the cursor the statement and its connection are usable again.
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "SELECT 2"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(text(stmt), "2");
}

// The server's 42P01 for an unknown table is expected as ODBC state 42S02, with the server's own
// code kept inside the message text.
TEST_F(Query, ServerErrorsCarryTheServerState) {
  EXPECT_EQ(exec(stmt, "SELECT * FROM no_such_table"), SQL_ERROR);
  EXPECT_NE(diags(stmt).find("[42S02] [Tarnwell][Postgres Driver][Postgres]ERROR(42P01): relation"),
            std::string::npos)
      << diags(stmt);
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);  // the driver manager: no cursor
}

// The three inserted rows hold 1, 2 and 3. The UPDATE matches 2 and 3, giving a count of 2, and
// the DELETE removes all 3. A single statement leaves no further result for SQLMoreResults.
TEST_F(Query, RowCountsOfCommands) {
  ASSERT_EQ(exec(stmt, "CREATE TEMP TABLE rc (a int)"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(exec(stmt, "INSERT INTO rc VALUES (1),(2),(3)"), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(row_count(stmt), 3);
  ASSERT_EQ(exec(stmt, "UPDATE rc SET a = a + 1 WHERE a > 1"), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(row_count(stmt), 2);
  ASSERT_EQ(exec(stmt, "SELECT * FROM rc"), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(row_count(stmt), -1);
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
  ASSERT_EQ(exec(stmt, "DELETE FROM rc"), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(row_count(stmt), 3);
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
}

TEST_F(Query, RowCountIsNotLeakedByAnInternalBegin) {
  // This runs under autocommit, before it is switched off, so the table exists whatever happens to
  // the transaction below.
  ASSERT_EQ(exec(stmt, "CREATE TEMP TABLE lk (a int); INSERT INTO lk VALUES (1),(2)"), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  // No row holds more than 5, so the count must be the UPDATE's own 0 and not one from anything
  // else the connection sent for it.
  ASSERT_EQ(exec(stmt, "UPDATE lk SET a = 0 WHERE a > 5"), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(row_count(stmt), 0);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS) << dbc_diags();
  // Restores autocommit so that the connection ends the test in the mode it started in.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
            SQL_SUCCESS);
}

TEST_F(Query, AnotherStatementDoesNotDisturbTheRowsOfTheFirst) {
  // 3000 rows is enough that the first result is still being read when the other statement uses
  // the same connection. Its rows must then carry on from 2 to 3000 with none lost, leaving `next`
  // at 3001.
  ASSERT_EQ(exec(stmt, "SELECT n FROM generate_series(1,3000) n"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(text(stmt), "1");
  SQLHSTMT other = new_stmt();
  ASSERT_EQ(exec(other, "SELECT 'other'"), SQL_SUCCESS) << diags(other);
  ASSERT_EQ(SQLFetch(other), SQL_SUCCESS);
  EXPECT_EQ(text(other), "other");
  EXPECT_EQ(SQLFreeStmt(other, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
  int next = 2;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
    ASSERT_EQ(text(stmt), std::to_string(next));
    ++next;
  }
  EXPECT_EQ(rc, SQL_NO_DATA);
  EXPECT_EQ(next, 3001);
}

TEST_F(Query, TwoStatementsInterleaveTheirFetchesWithoutLosingARow) {
  SQLHSTMT other = new_stmt();
  // Both results are started before either is read, so every fetch switches between two open
  // replies on one connection.
  ASSERT_EQ(exec(stmt, "SELECT n FROM generate_series(1,2500) n"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(exec(other, "SELECT -n FROM generate_series(1,2500) n"), SQL_SUCCESS) << diags(other);
  for (int i = 1; i <= 2500; ++i) {
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << i;
    ASSERT_EQ(text(stmt), std::to_string(i));
    ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << i;
    ASSERT_EQ(text(other), std::to_string(-i));
  }
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  EXPECT_EQ(SQLFetch(other), SQL_NO_DATA);
  SQLFreeHandle(SQL_HANDLE_STMT, other);
}

TEST_F(Query, ClosingAStatementMidStreamLeavesTheConnectionUsable) {
  // 200000 rows are far more than one fetch reads. Closing after the first row must drop the rest,
  // so that the next query on the same handle sees only its own reply.
  ASSERT_EQ(exec(stmt, "SELECT n FROM generate_series(1,200000) n"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(exec(stmt, "SELECT 42"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(text(stmt), "42");
}

TEST_F(Query, CancelFromAnotherThread) {
  // Timing starts before the canceller thread, so the 10-second bound covers the whole exchange
  // against a 30-second sleep.
  auto start = std::chrono::steady_clock::now();
  std::atomic<bool> done{false};
  // Cancels until the statement returns: a cancel that comes before the statement started
  // executing does nothing, so one more follows.
  std::thread canceller([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (!done.load()) {
        EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
      }
    }
  });
  SQLRETURN rc = exec(stmt, "SELECT pg_sleep(30)");
  // Set before the join, so that the loop ends at its next check instead of cancelling forever.
  done.store(true);
  canceller.join();
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(rc, SQL_ERROR);
  // 57014 is the server's state for a statement stopped by a cancel request.
  EXPECT_NE(diags(stmt).find("57014"), std::string::npos) << diags(stmt);
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  // An idle statement: nothing to cancel.
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "SELECT 7"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(text(stmt), "7");
}

TEST_F(Query, StatementTextsLongerThan16MiBAreSentWhole) {
  // 17 MiB, one MiB over 16; length() of the literal must come back as 17825792, the whole text.
  const std::size_t n = 17u * 1024 * 1024;
  std::string sql = "SELECT length('" + std::string(n, 'x') + "')";
  ASSERT_EQ(exec(stmt, sql), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(text(stmt), std::to_string(n));
}

TEST_F(Query, WideStatementText) {
  // The é is one UTF-16 unit and the emoji two (a surrogate pair), so the value is 7 units; this
  // relies on SQLWCHAR being 16 bits, as the casts do.
  std::u16string sql = u"SELECT 'caf\u00e9 \U0001F600'";
  ASSERT_EQ(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLWCHAR out[32] = {0};
  SQLLEN ind = 0;
  // The buffer length is in bytes: 64 for 32 units, which leaves room for the 7 units and the
  // terminator.
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_WCHAR, out, sizeof out, &ind), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), u"caf\u00e9 \U0001F600");
}

// The same text executed again and again, with what it says changed in between: an escape and
// a marker, a parameter value, a catalog call and a prepared text on the same handle.
TEST_F(Query, TheSameTextRunsAgainWithWhatItSaysNow) {
  // The escape must become UCASE and give "A" each time; the marker, cast to int, gives twice the
  // bound value.
  const std::string same = "SELECT {fn UCASE('a')}, ?::int * 2";
  SQLINTEGER value = 0;
  SQLLEN ind = 0;
  // The binding stays on the handle through every step, and each execution reads `value` as it is
  // at that moment.
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &ind),
            SQL_SUCCESS);
  // Each step on the handle, then the same text with `value`: the doubled value must come back.
  const std::vector<std::pair<const char*, std::function<SQLRETURN()>>> between = {
      {"nothing", [] { return SQL_SUCCESS; }},
      {"a catalog call", [&] { return SQLTables(stmt, nullptr, 0, nullptr, 0, sql("nothing_here"), SQL_NTS, nullptr, 0); }},
      {"another text", [&] { return exec(stmt, "SELECT 'other', 1"); }},
      {"a prepared text", [&] { return SQLPrepare(stmt, sql("SELECT 'prepared', 2"), SQL_NTS); }},
      {"the same text prepared", [&] { return SQLPrepare(stmt, sql(same), SQL_NTS); }},
  };
  for (const auto& [what, step] : between) {
    // Two rounds give different values: round 0 binds 7 and expects "14", round 1 binds 17 and
    // expects "34".
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(what) + ", round " + std::to_string(round));
      // Closes any cursor the previous execution or step left open, so that the step itself can
      // run.
      SQLFreeStmt(stmt, SQL_CLOSE);
      ASSERT_EQ(step(), SQL_SUCCESS) << diags(stmt);
      SQLFreeStmt(stmt, SQL_CLOSE);
      value = static_cast<SQLINTEGER>(round * 10 + 7);
      ASSERT_EQ(exec(stmt, same), SQL_SUCCESS) << diags(stmt);
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
      EXPECT_EQ(text(stmt, 1), "A");
      EXPECT_EQ(text(stmt, 2), std::to_string(value * 2));
    }
  }
  // Prepared twice over (preparing drops the statement's text first), then executed.
  SQLFreeStmt(stmt, SQL_CLOSE);
  // `value` is still 17 from the last round, so "34" is expected.
  ASSERT_EQ(SQLPrepare(stmt, sql(same), SQL_NTS), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLPrepare(stmt, sql(same), SQL_NTS), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(text(stmt, 2), std::to_string(value * 2));
}

// A text is read under the connection's standard_conforming_strings as it is when the text is
// given: under "off" a backslash escapes the quote after it, which here hides the marker.
TEST_F(Query, TheSameTextIsReadUnderTheStringSettingOfTheMoment) {
  // In C this is SELECT '\', ?, ' -- '. Under "on" it has three columns: a backslash, the marker
  // and ' -- '. Under "off", \' does not end the literal, so one literal runs to the next quote,
  // giving "', ?, ", and " -- '" becomes a comment, which hides the marker.
  const std::string same = "SELECT '\\', ?, ' -- '";
  char value[] = "p";
  SQLLEN ind = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, value, sizeof value, &ind),
            SQL_SUCCESS);
  // A second statement changes the setting on the same connection, so the driver must see the
  // change before `stmt` runs its text again.
  SQLHSTMT other = new_stmt();
  // off, on, off checks the switch in both directions with the same text.
  for (const char* setting : {"off", "on", "off"}) {
    SCOPED_TRACE(setting);
    ASSERT_TRUE(SQL_SUCCEEDED(exec(other, std::string("SET standard_conforming_strings = ") + setting)))
        << diags(other);
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(exec(stmt, same))) << diags(stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
    if (std::string(setting) == "on") {
      EXPECT_EQ(columns(stmt), 3);
      EXPECT_EQ(text(stmt, 1), "\\");
      EXPECT_EQ(text(stmt, 2), "p");
    } else {
      EXPECT_EQ(columns(stmt), 1);
      EXPECT_EQ(text(stmt, 1), "', ?, ");
    }
  }
}

}  // namespace

namespace {

// The server process ends while a query runs, over TCP and over TLS (where the end of the
// stream comes under the records' reader).
class ServerThatDiesMidReply : public odbc_test, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerThatDiesMidReply, IsReportedAndTheConnectionIsDead) {
  const bool tls = GetParam();
  std::string cs = tls ? fixture_connection_string(fixture_role::scram_tls(),
                                                   "Encrypt=1;CertificateRoot=" + fixture_env::ca() + ";")
                       : fixture_connection_string(fixture_role::trust());
  ASSERT_EQ(driver_connect(cs), SQL_SUCCESS) << dbc_diags();
  SQLHSTMT stmt = new_stmt();
  // The server process id of this connection, later named to pg_terminate_backend from another
  // connection.
  ASSERT_EQ(exec(stmt, "SELECT pg_backend_pid()"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLINTEGER backend = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &backend, 0, nullptr), SQL_SUCCESS);
  const std::string pid = std::to_string(backend);
  // Frees the cursor so the statement can run the long sleep below.
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);

  // A second connection of the same role ends the first one's server process while it is busy.
  SQLHDBC killer = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &killer), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(killer, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS,
                                             nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
  std::thread terminator([&] {
    // Waits 300 ms so that the 5-second sleep is already running when its server process is ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SQLHSTMT k = SQL_NULL_HANDLE;
    SQLAllocHandle(SQL_HANDLE_STMT, killer, &k);
    std::string sql = "SELECT pg_terminate_backend(" + pid + ")";
    EXPECT_EQ(SQLExecDirect(k, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, k);
  });
  SQLRETURN rc = exec(stmt, "SELECT pg_sleep(5)");
  terminator.join();
  SQLDisconnect(killer);
  SQLFreeHandle(SQL_HANDLE_DBC, killer);

  EXPECT_EQ(rc, SQL_ERROR);
  const std::string d = diags(stmt);
  // Either the server's termination notice (57P01) reaches the driver first, or only the broken
  // link does (08S01); both are accepted.
  EXPECT_TRUE(d.find("57P01") != std::string::npos || d.find("08S01") != std::string::npos) << d;
  SQLUINTEGER dead = SQL_CD_FALSE;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_TRUE));
  // Further work fails cleanly instead of hanging.
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(exec(stmt, "SELECT 1"), SQL_ERROR);
}

// Runs the test once with false (named Tcp) and once with true (named Tls).
INSTANTIATE_TEST_SUITE_P(Transports, ServerThatDiesMidReply, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Tcp"; });

}  // namespace

namespace {

class TlsQuery : public odbc_test {};

// The same repeated-cancel pattern as in the Query suite, but on an encrypted connection whose
// statement is allocated here instead of by the fixture.
TEST_F(TlsQuery, CancelTravelsOverTlsToo) {
  std::string tls = "Encrypt=1;CertificateRoot=" + fixture_env::ca() + ";";
  ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::scram_tls(), tls)), SQL_SUCCESS) << dbc_diags();
  SQLHSTMT stmt = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  auto start = std::chrono::steady_clock::now();
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (!done.load()) {
        EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
      }
    }
  });
  SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT pg_sleep(30)")), SQL_NTS);
  done.store(true);
  canceller.join();
  EXPECT_EQ(rc, SQL_ERROR);
  // Reads the statement's records with diag_summary, since this fixture does not use the Query
  // helpers.
  EXPECT_NE(diag_summary(SQL_HANDLE_STMT, stmt).find("57014"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

}  // namespace
