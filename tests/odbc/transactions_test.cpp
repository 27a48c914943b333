// Transactions and the driver's own commands through the driver manager: commands sent while
// another statement's rows are streaming, diagnostics of COMMIT and BEGIN, isolation levels
// that survive commits and rollbacks, and disconnecting in manual-commit mode.
#include <functional>
#include <string>
#include <vector>

#include "odbc_fixture.h"

namespace {

SQLPOINTER as_value(SQLLEN v) { return reinterpret_cast<SQLPOINTER>(v); }

class Transactions : public odbc_test {
 protected:
  void connect() {
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust())), SQL_SUCCESS) << dbc_diags();
  }
  SQLRETURN set_attr(SQLINTEGER attribute, SQLLEN value) {
    return SQLSetConnectAttr(dbc, attribute, as_value(value), 0);
  }
  SQLINTEGER int_attr(SQLINTEGER attribute) {
    SQLINTEGER v = -1;
    EXPECT_EQ(SQLGetConnectAttr(dbc, attribute, &v, 0, nullptr), SQL_SUCCESS) << dbc_diags();
    return v;
  }
  // The single value a query returns, as text, on a statement of its own.
  std::string value_of(const std::string& sql) {
    SQLHSTMT s = new_stmt();
    std::string out = "<error>";
    if (exec(s, sql) == SQL_SUCCESS && SQLFetch(s) == SQL_SUCCESS) {
      char buffer[256] = {0};
      SQLLEN ind = 0;
      if (SQLGetData(s, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind) == SQL_SUCCESS)
        out = ind == SQL_NULL_DATA ? "NULL" : buffer;
    } else {
      out += diag_summary(SQL_HANDLE_STMT, s);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return out;
  }
  std::vector<std::string> states(SQLSMALLINT type, SQLHANDLE h) {
    std::vector<std::string> out;
    for (const auto& d : all_diags(type, h)) out.push_back(d.sqlstate);
    return out;
  }
  SQLRETURN end_tran(SQLSMALLINT completion) { return SQLEndTran(SQL_HANDLE_DBC, dbc, completion); }
};

// Each of the driver's own commands is sent while a statement still has most of its rows to
// come. That statement keeps every one of its rows, and the next queries get their own results.
TEST_F(Transactions, OwnCommandsSentWhileRowsStreamKeepRepliesInStep) {
  struct case_ {
    const char* what;
    bool manual_commit;
    std::function<SQLRETURN()> action;
  };
  const std::vector<case_> cases = {
      {"autocommit off", false, [&] { return set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF); }},
      {"autocommit on", true, [&] { return set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON); }},
      {"isolation level", false, [&] { return set_attr(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE); }},
      {"commit", true, [&] { return end_tran(SQL_COMMIT); }},
      {"rollback", true, [&] { return end_tran(SQL_ROLLBACK); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    connect();
    if (c.manual_commit) {
      ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    }
    SQLHSTMT rows = new_stmt();
    ASSERT_EQ(exec(rows, "SELECT g FROM generate_series(1, 20000) g"), SQL_SUCCESS);
    SQLINTEGER v = 0;
    ASSERT_EQ(SQLBindCol(rows, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(rows), SQL_SUCCESS);
    ASSERT_EQ(v, 1);

    ASSERT_TRUE(SQL_SUCCEEDED(c.action())) << dbc_diags();

    EXPECT_EQ(value_of("SELECT 2"), "2");
    EXPECT_EQ(value_of("SELECT 3"), "3");
    SQLINTEGER expected = 2;
    SQLRETURN rc;
    while ((rc = SQLFetch(rows)) == SQL_SUCCESS && v == expected) ++expected;
    EXPECT_EQ(rc, SQL_NO_DATA) << "row " << expected << " holds " << v;
    EXPECT_EQ(expected, 20001);
    SQLFreeHandle(SQL_HANDLE_STMT, rows);
  }
}

TEST_F(Transactions, ARefusedCommitIsReportedOnTheConnection) {
  connect();
  SQLHSTMT s = new_stmt();
  ASSERT_EQ(exec(s, "CREATE TEMP TABLE deferred_keys (k int UNIQUE DEFERRABLE INITIALLY DEFERRED)"),
            SQL_SUCCESS);
  ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  ASSERT_EQ(exec(s, "INSERT INTO deferred_keys VALUES (1)"), SQL_SUCCESS);
  ASSERT_EQ(exec(s, "INSERT INTO deferred_keys VALUES (1)"), SQL_SUCCESS);
  EXPECT_EQ(end_tran(SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, dbc), std::vector<std::string>{"23505"}) << dbc_diags();
  EXPECT_TRUE(states(SQL_HANDLE_STMT, s).empty());

  // The failed commit ended the transaction: the next statement opens a new one.
  ASSERT_EQ(exec(s, "INSERT INTO deferred_keys VALUES (2)"), SQL_SUCCESS);
  EXPECT_EQ(end_tran(SQL_ROLLBACK), SQL_SUCCESS) << dbc_diags();
  EXPECT_EQ(value_of("SELECT count(*) FROM deferred_keys"), "0");
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_F(Transactions, ACommitOfAFailedBlockSaysItWasRolledBack) {
  connect();
  ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  SQLHSTMT s = new_stmt();
  ASSERT_EQ(exec(s, "CREATE TEMP TABLE failed_block (v int)"), SQL_SUCCESS);
  // The error comes after rows, so the block is left aborted and the driver cannot end it.
  ASSERT_EQ(exec(s, "SELECT 1 / (2 - g) FROM generate_series(1, 2) g"), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(s), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(s), SQL_ERROR);
  SQLFreeStmt(s, SQL_CLOSE);
  EXPECT_EQ(end_tran(SQL_COMMIT), SQL_ERROR);
  auto d = all_diags(SQL_HANDLE_DBC, dbc);
  ASSERT_EQ(d.size(), 1u) << dbc_diags();
  EXPECT_EQ(d[0].sqlstate, "HY000");
  EXPECT_NE(d[0].message.find("transaction was rolled back by the server"), std::string::npos);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_F(Transactions, AFailedStatementNeverLeavesTheConnectionAutocommitting) {
  connect();
  SQLHSTMT s = new_stmt();
  ASSERT_EQ(exec(s, "CREATE TEMP TABLE after_failure (v int)"), SQL_SUCCESS);
  ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  ASSERT_EQ(exec(s, "INSERT INTO after_failure VALUES (1)"), SQL_SUCCESS);
  EXPECT_EQ(exec(s, "SELECT * FROM no_such_table"), SQL_ERROR);
  // The block is aborted: the statement runs neither in it nor on its own.
  EXPECT_EQ(exec(s, "INSERT INTO after_failure VALUES (2)"), SQL_ERROR);
  ASSERT_EQ(end_tran(SQL_ROLLBACK), SQL_SUCCESS) << dbc_diags();
  EXPECT_EQ(value_of("SELECT count(*) FROM after_failure"), "0");
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// "Note the duplicate and go on": without StatementRollback the failure leaves the transaction
// aborted, as the server does, so that nothing is lost without a word: the next statement is
// refused (25P02) and the COMMIT fails, saying that the server rolled the transaction back.
// With StatementRollback the failed statement alone is undone, its error says so, and the
// transaction keeps its earlier work. Texts run directly and prepared with a parameter alike.
TEST_F(Transactions, AFailedStatementInATransactionIsNeverLostSilently) {
  struct case_ {
    const char* what;
    bool statement_rollback;
    bool prepared;
  };
  const case_ cases[] = {{"aborted, direct", false, false},
                         {"aborted, prepared", false, true},
                         {"undone alone, direct", true, false},
                         {"undone alone, prepared", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string key = c.statement_rollback ? "StatementRollback=yes;" : "";
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust(), key)), SQL_SUCCESS) << dbc_diags();
    SQLHSTMT s = new_stmt();
    ASSERT_EQ(exec(s, "CREATE TEMP TABLE kept (k int PRIMARY KEY)"), SQL_SUCCESS) << diags(s);
    ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    SQLINTEGER k = 0;
    if (c.prepared) {
      ASSERT_EQ(SQLPrepare(s, sql("INSERT INTO kept VALUES (?)"), SQL_NTS), SQL_SUCCESS);
      ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr), SQL_SUCCESS);
    }
    const auto insert = [&](SQLINTEGER v) {
      k = v;
      return c.prepared ? SQLExecute(s) : exec(s, "INSERT INTO kept VALUES (" + std::to_string(v) + ")");
    };
    ASSERT_EQ(insert(1), SQL_SUCCESS) << diags(s);
    EXPECT_EQ(insert(1), SQL_ERROR);
    const auto duplicate = all_diags(SQL_HANDLE_STMT, s);
    ASSERT_EQ(duplicate.size(), 1u) << diags(s);
    EXPECT_EQ(duplicate[0].sqlstate, "23505");
    // The record every application shows says what became of the transaction.
    EXPECT_EQ(duplicate[0].message.find("only the failed statement was rolled back") != std::string::npos,
              c.statement_rollback)
        << duplicate[0].message;
    if (c.statement_rollback) {
      EXPECT_EQ(insert(2), SQL_SUCCESS) << diags(s);
      EXPECT_EQ(end_tran(SQL_COMMIT), SQL_SUCCESS) << dbc_diags();
      EXPECT_EQ(value_of("SELECT string_agg(k::text, ',' ORDER BY k) FROM kept"), "1,2");
    } else {
      EXPECT_EQ(insert(2), SQL_ERROR);
      EXPECT_EQ(states(SQL_HANDLE_STMT, s), std::vector<std::string>{"25P02"}) << diags(s);
      EXPECT_EQ(end_tran(SQL_COMMIT), SQL_ERROR);
      const auto commit = all_diags(SQL_HANDLE_DBC, dbc);
      ASSERT_EQ(commit.size(), 1u) << dbc_diags();
      EXPECT_NE(commit[0].message.find("transaction was rolled back by the server"), std::string::npos);
      // The transaction ended with the COMMIT: the next statement opens a new one.
      EXPECT_EQ(value_of("SELECT count(*) FROM kept"), "0");
    }
    EXPECT_EQ(end_tran(SQL_ROLLBACK), SQL_SUCCESS) << dbc_diags();
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  }
}

// With StatementRollback a statement is undone alone whether it fails as the block begins, as
// a text the server cannot parse, or while its rows are fetched; and the application's own
// savepoints and transaction statements run as it wrote them.
TEST_F(Transactions, StatementRollbackKeepsToTheApplicationsOwnTransactionStatements) {
  ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust(), "StatementRollback=yes;")), SQL_SUCCESS)
      << dbc_diags();
  SQLHSTMT s = new_stmt();
  ASSERT_EQ(exec(s, "CREATE TEMP TABLE marks (v int)"), SQL_SUCCESS);
  ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  const std::pair<const char*, const char*> failures[] = {{"SELECT * FROM no_such_table", "42S02"},
                                                          {"INSERT INTO marks VALUES (1)", nullptr},
                                                          {"INSERT INTO marks VALUES (", "42601"}};
  for (const auto& [text, state] : failures) {
    if (state == nullptr) {
      ASSERT_EQ(exec(s, text), SQL_SUCCESS) << diags(s);
      continue;
    }
    EXPECT_EQ(exec(s, text), SQL_ERROR) << text;
    EXPECT_EQ(states(SQL_HANDLE_STMT, s), std::vector<std::string>{state}) << diags(s);
    EXPECT_NE(diags(s).find("only the failed statement was rolled back"), std::string::npos) << diags(s);
  }
  ASSERT_EQ(exec(s, "SELECT 1 / (2 - g) FROM generate_series(1, 2) g"), SQL_SUCCESS) << diags(s);
  EXPECT_EQ(SQLFetch(s), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(s), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_STMT, s), std::vector<std::string>{"22012"}) << diags(s);
  EXPECT_NE(diags(s).find("only the failed statement was rolled back"), std::string::npos) << diags(s);
  SQLFreeStmt(s, SQL_CLOSE);
  for (const char* text : {"SAVEPOINT a", "INSERT INTO marks VALUES (2)", "ROLLBACK TO SAVEPOINT a",
                           "RELEASE SAVEPOINT a", "INSERT INTO marks VALUES (3)", "COMMIT"})
    EXPECT_EQ(exec(s, text), SQL_SUCCESS) << text << ": " << diags(s);
  EXPECT_EQ(value_of("SELECT string_agg(v::text, ',' ORDER BY v) FROM marks"), "1,3");
  EXPECT_EQ(end_tran(SQL_ROLLBACK), SQL_SUCCESS) << dbc_diags();
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_F(Transactions, IsolationLevelSurvivesCommitsAndRollbacks) {
  // Requested before connecting together with manual-commit mode.
  ASSERT_EQ(set_attr(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_SUCCESS);
  ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  connect();
  for (SQLSMALLINT completion : {SQL_ROLLBACK, SQL_COMMIT, SQL_ROLLBACK}) {
    EXPECT_EQ(value_of("SHOW transaction_isolation"), "serializable");
    ASSERT_TRUE(SQL_SUCCEEDED(end_tran(completion))) << dbc_diags();
    EXPECT_EQ(value_of("SHOW default_transaction_isolation"), "serializable");
    EXPECT_EQ(int_attr(SQL_ATTR_TXN_ISOLATION), SQL_TXN_SERIALIZABLE);
  }
  ASSERT_EQ(end_tran(SQL_ROLLBACK), SQL_SUCCESS);

  // Set in manual-commit mode before any work: a session setting that a rollback keeps.
  ASSERT_EQ(set_attr(SQL_ATTR_TXN_ISOLATION, SQL_TXN_REPEATABLE_READ), SQL_SUCCESS) << dbc_diags();
  EXPECT_EQ(value_of("SHOW transaction_isolation"), "repeatable read");
  ASSERT_EQ(end_tran(SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(value_of("SHOW default_transaction_isolation"), "repeatable read");

  // While a transaction has done work the level cannot change.
  EXPECT_EQ(set_attr(SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, dbc), std::vector<std::string>{"HY011"}) << dbc_diags();
  EXPECT_EQ(int_attr(SQL_ATTR_TXN_ISOLATION), SQL_TXN_REPEATABLE_READ);
  ASSERT_EQ(end_tran(SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(value_of("SHOW default_transaction_isolation"), "repeatable read");
}

TEST_F(Transactions, TheLevelReportedAtFirstIsTheOneTheServerRuns) {
  connect();
  EXPECT_EQ(value_of("SHOW default_transaction_isolation"), "read committed");
  EXPECT_EQ(int_attr(SQL_ATTR_TXN_ISOLATION), SQL_TXN_READ_COMMITTED);
}

TEST_F(Transactions, DisconnectRefusesOnlyWhenWorkWasDone) {
  connect();
  ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << dbc_diags();

  connect();
  ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  EXPECT_EQ(value_of("SELECT 1"), "1");
  ASSERT_EQ(end_tran(SQL_COMMIT), SQL_SUCCESS);
  // Committed: nothing is open any more.
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << dbc_diags();

  connect();
  ASSERT_EQ(set_attr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  EXPECT_EQ(value_of("SELECT 1"), "1");
  EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
  EXPECT_EQ(states(SQL_HANDLE_DBC, dbc), std::vector<std::string>{"25000"});
  ASSERT_EQ(end_tran(SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << dbc_diags();
  connected = false;
}

TEST_F(Transactions, NoticesAndWarningsReachTheApplication) {
  connect();
  SQLHSTMT s = new_stmt();
  EXPECT_EQ(exec(s, "DO $$ BEGIN RAISE NOTICE 'first note'; RAISE WARNING 'second note'; END $$"),
            SQL_SUCCESS_WITH_INFO);
  auto d = all_diags(SQL_HANDLE_STMT, s);
  ASSERT_EQ(d.size(), 2u) << diag_summary(SQL_HANDLE_STMT, s);
  EXPECT_EQ(d[0].sqlstate, "01000");
  EXPECT_EQ(d[1].sqlstate, "01000");
  EXPECT_NE(d[0].message.find("NOTICE(00000): first note"), std::string::npos) << d[0].message;
  EXPECT_NE(d[1].message.find("WARNING(01000): second note"), std::string::npos) << d[1].message;
  // A plain statement afterwards reports nothing.
  EXPECT_EQ(exec(s, "SELECT 1"), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

}  // namespace
