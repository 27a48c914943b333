// Whether result columns may hold NULL, through the driver manager: columns read from a table
// answer what the table declares, computed ones are unknown, and every call that reports
// nullability gives the same answer, for executed and for prepared statements.
#include <unistd.h>

#include <string>
#include <vector>

#include "odbc_fixture.h"

namespace {

// SetUp connects under an application name unique to the process, then creates three real tables.
// In `table`, id and code are NOT NULL; in `loose`, every column is nullable; `odd` has a name
// that needs quoting. The describing session also carries this application name, so
// pg_stat_activity can show when it is opened and when it is used.
class Nullability : public odbc_test {
 protected:
  void SetUp() override {
    odbc_test::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust(),
                                                       "Application_Name=" + app + ";")),
              SQL_SUCCESS)
        << dbc_diags();
    stmt = new_stmt();
    run("CREATE TABLE " + table + " (id int NOT NULL, note text, code varchar(5) NOT NULL)");
    run("CREATE TABLE " + loose + " (id int, note text, code varchar(5))");
    run("CREATE TABLE " + odd + " (k int NOT NULL, v int)");
  }
  // The tables are real, not TEMP, so they are dropped here, before odbc_test disconnects.
  void TearDown() override {
    if (stmt != SQL_NULL_HANDLE) {
      SQLFreeStmt(stmt, SQL_CLOSE);
      for (const std::string& t : {table, loose, odd}) exec(stmt, "DROP TABLE IF EXISTS " + t);
    }
    odbc_test::TearDown();
  }
  // Asserts that `text` succeeded, then closes the cursor so `stmt` can be used again.
  void run(const std::string& text) {
    ASSERT_TRUE(SQL_SUCCEEDED(exec(stmt, text))) << text << ": " << diags(stmt);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }

  // The nullability of a column as every call reports it; they must all agree.
  SQLLEN nullability(SQLHSTMT s, SQLUSMALLINT column) {
    // Each output starts at -1, so an answer a call never writes fails the comparison below.
    SQLSMALLINT described = -1;
    EXPECT_EQ(SQLDescribeCol(s, column, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &described),
              SQL_SUCCESS)
        << diags(s);
    SQLLEN attribute = -1, odbc2_attribute = -1;
    EXPECT_EQ(SQLColAttribute(s, column, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &attribute),
              SQL_SUCCESS)
        << diags(s);
    EXPECT_EQ(SQLColAttributes(s, column, SQL_COLUMN_NULLABLE, nullptr, 0, nullptr, &odbc2_attribute),
              SQL_SUCCESS)
        << diags(s);
    // Two more of the five answers come from the implementation row descriptor: one read as a
    // single field and one as a whole record.
    SQLHDESC ird = SQL_NULL_HANDLE;
    EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    SQLSMALLINT field = -1, record = -1;
    EXPECT_EQ(SQLGetDescField(ird, static_cast<SQLSMALLINT>(column), SQL_DESC_NULLABLE, &field, 0, nullptr),
              SQL_SUCCESS);
    SQLCHAR name[64];
    SQLSMALLINT name_length = 0, type = 0, sub_type = 0, precision = 0, scale = 0;
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetDescRec(ird, static_cast<SQLSMALLINT>(column), name, sizeof name, &name_length, &type,
                            &sub_type, &length, &precision, &scale, &record),
              SQL_SUCCESS);
    EXPECT_EQ(attribute, described) << "SQLColAttribute";
    EXPECT_EQ(odbc2_attribute, described) << "SQLColAttributes";
    EXPECT_EQ(field, described) << "SQLGetDescField";
    EXPECT_EQ(record, described) << "SQLGetDescRec";
    // All five readings must match; the SQLDescribeCol value is the one returned.
    return described;
  }
  std::vector<SQLLEN> nullabilities(SQLHSTMT s) {
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(s, &n), SQL_SUCCESS) << diags(s);
    std::vector<SQLLEN> out;
    // Columns are numbered from 1, so this gives one entry per column, in result order.
    for (SQLUSMALLINT i = 1; i <= n; ++i) out.push_back(nullability(s, i));
    return out;
  }

  // A single text value of the first row of a query on the application's connection.
  std::string value_of(const std::string& query) {
    // A separate statement handle is used, so any cursor open on `stmt` is left untouched. A NULL
    // value is returned as the text "NULL".
    SQLHSTMT s = new_stmt();
    char buffer[128] = {0};
    SQLLEN ind = 0;
    EXPECT_EQ(exec(s, query), SQL_SUCCESS) << diags(s);
    EXPECT_EQ(SQLFetch(s), SQL_SUCCESS) << diags(s);
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS) << diags(s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return ind == SQL_NULL_DATA ? "NULL" : buffer;
  }
  std::string private_sessions() {
    // Counts sessions with the test's application name. The connection alone gives "1", and "2"
    // once the describing session has been opened.
    return value_of("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + app + "'");
  }
  // When the private describing session last started a statement.
  std::string private_query_start() {
    // Excluding this backend's pid leaves the describing session. Its query_start changes only
    // when it runs another statement.
    return value_of("SELECT query_start FROM pg_stat_activity WHERE application_name = '" + app +
                    "' AND pid <> pg_backend_pid()");
  }

  // The process id keeps the tables and application name apart when test processes run side by
  // side.
  const std::string suffix = std::to_string(getpid());
  const std::string app = "corrimar_nullability_" + suffix;
  const std::string table = "corrimar_null_" + suffix;
  const std::string loose = "corrimar_null_loose_" + suffix;
  // This quoted identifier contains spaces, doubled double quotes, a semicolon and a single quote.
  // Any lookup that builds SQL from the name must quote it correctly to get {no, yes}.
  const std::string odd = "\"corrimar null \"\"odd\"\"; '" + suffix + "\"";
  SQLHSTMT stmt = SQL_NULL_HANDLE;
};

constexpr SQLLEN no = SQL_NO_NULLS, yes = SQL_NULLABLE, unknown = SQL_NULLABLE_UNKNOWN;

TEST_F(Nullability, ColumnsReadFromTablesAnswerWhatTheTableDeclares) {
  struct nullability_case {
    std::string sql;
    std::vector<SQLLEN> want;
  };
  // Each case pairs a query with the expected nullability of every result column, in order.
  const std::vector<nullability_case> cases = {
      {"SELECT id, note, code, id + 1 AS computed FROM " + table, {no, yes, no, unknown}},
      {"SELECT x.code, x.note FROM " + table + " x WHERE x.id > 0 ORDER BY 1", {no, yes}},
      {"SELECT s.id FROM (SELECT id FROM " + table + ") s", {no}},
      {"WITH c AS (SELECT id, note FROM " + table + ") SELECT * FROM c", {no, yes}},
      {"SELECT id, note FROM " + loose, {yes, yes}},
      {"SELECT k, v FROM " + odd, {no, yes}},
      {"SELECT t.id, l.id FROM " + table + " t JOIN " + loose + " l ON t.id = l.id", {no, yes}},
      // outer joins and grouping sets put NULLs into NOT NULL columns
      {"SELECT a.id, b.id FROM " + table + " a LEFT JOIN " + table + " b ON a.id = b.id", {unknown, unknown}},
      {"SELECT id, count(*) FROM " + table + " GROUP BY ROLLUP (id)", {unknown, unknown}},
      {"SELECT id FROM " + table + " UNION SELECT NULL", {unknown}},
      {"SELECT 1 AS one, now() AS two", {unknown, unknown}},
  };
  // A second handle holds each query as prepared but never executed. This checks that the answers
  // do not depend on the statement having run.
  SQLHSTMT prepared = new_stmt();
  for (const nullability_case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(exec(stmt, c.sql), SQL_SUCCESS) << diags(stmt);
    EXPECT_EQ(nullabilities(stmt), c.want) << "executed";
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLPrepare(prepared, sql(c.sql), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(nullabilities(prepared), c.want) << "prepared";
  }
  SQLFreeHandle(SQL_HANDLE_STMT, prepared);
}

TEST_F(Nullability, AStatementRunAgainAnswersForItsNewTable) {
  // the same column names and types, read from a NOT NULL and from a nullable column
  for (const auto& [from, want] : {std::pair{table, no}, std::pair{loose, yes}, std::pair{table, no}}) {
    SCOPED_TRACE(from);
    ASSERT_EQ(exec(stmt, "SELECT id, code FROM " + from), SQL_SUCCESS) << diags(stmt);
    // The loop goes table, loose, table. Because the column names and types are the same each
    // time, the second and third runs show the answer is not carried over from the previous run.
    EXPECT_EQ(nullabilities(stmt), (std::vector<SQLLEN>{want, want}));
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

TEST_F(Nullability, TablesOfAnUncommittedTransactionAreUnknownUntilCommitted) {
  const std::string fresh = "corrimar_null_fresh_" + suffix;
  // With autocommit off, the CREATE TABLE below stays uncommitted until SQLEndTran.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  run("CREATE TABLE " + fresh + " (n int NOT NULL)");
  ASSERT_EQ(exec(stmt, "SELECT n FROM " + fresh), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(nullabilities(stmt), std::vector<SQLLEN>{unknown});  // the describing session cannot see it
  SQLFreeStmt(stmt, SQL_CLOSE);
  // After the commit the same query gives `no`. This shows the earlier `unknown` answer was not
  // remembered for the table.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "SELECT n FROM " + fresh), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(nullabilities(stmt), std::vector<SQLLEN>{no});
  SQLFreeStmt(stmt, SQL_CLOSE);
  // The drop is committed and autocommit restored, so later statements and TearDown run as before.
  run("DROP TABLE " + fresh);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
            SQL_SUCCESS);
}

TEST_F(Nullability, LookedUpOnlyWhenAskedAndOncePerTable) {
  // SQLDescribeCol is called with no nullable pointer, and SQLColAttribute asks only for the
  // concise type. Neither may open the describing session.
  ASSERT_EQ(exec(stmt, "SELECT id, note FROM " + table), SQL_SUCCESS) << diags(stmt);
  SQLSMALLINT type = 0;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
  SQLLEN concise = 0;
  ASSERT_EQ(SQLColAttribute(stmt, 2, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &concise), SQL_SUCCESS);
  EXPECT_EQ(private_sessions(), "1");  // nothing asked about nullability yet

  EXPECT_EQ(nullability(stmt, 1), no);
  // The first nullability question opens the describing session, so the count rises from "1" to
  // "2".
  EXPECT_EQ(private_sessions(), "2");
  // Records when the describing session last ran a statement, to tell later lookups from cache
  // hits.
  const std::string asked = private_query_start();
  SQLFreeStmt(stmt, SQL_CLOSE);

  // another query of the same table is answered from what the session already knows
  ASSERT_EQ(exec(stmt, "SELECT code, note, id FROM " + table + " WHERE id > 0"), SQL_SUCCESS);
  EXPECT_EQ(nullabilities(stmt), (std::vector<SQLLEN>{no, yes, no}));
  // An unchanged start time means no new statement ran: the answers for `table` came from what the
  // session had already looked up.
  EXPECT_EQ(private_query_start(), asked);
  SQLFreeStmt(stmt, SQL_CLOSE);

  // a table it has not seen is asked about
  ASSERT_EQ(exec(stmt, "SELECT id FROM " + loose), SQL_SUCCESS);
  EXPECT_EQ(nullabilities(stmt), std::vector<SQLLEN>{yes});
  // `loose` has not been looked up yet, so the describing session runs another statement and its
  // start time changes.
  EXPECT_NE(private_query_start(), asked);
  SQLFreeStmt(stmt, SQL_CLOSE);
}

}  // namespace
