// The answers of SQLGetInfo about transactions, cursors, batches, parameter arrays, SQLGetData
// and names, each held against what the driver really does.
#include <algorithm>
#include <sstream>

#include "info_fixture.h"

namespace {

using DriverInfoBehaviour = info_test;

// Owns one statement handle on the given connection and frees it on destruction. Copying is
// deleted so that the handle is freed only once. The conversion operator lets an object be passed
// straight to ODBC calls.
class statement {
 public:
  explicit statement(SQLHDBC dbc) { EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_), SQL_SUCCESS); }
  ~statement() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }
  statement(const statement&) = delete;
  statement& operator=(const statement&) = delete;
  operator SQLHSTMT() const { return h_; }
  // SQLExecDirect takes a non-const SQLCHAR pointer, hence the casts; the text is sent with
  // SQL_NTS.
  SQLRETURN exec(const std::string& text) {
    return SQLExecDirect(h_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
  }
  // Integer attribute values travel in the pointer argument itself, as ODBC expects for them.
  SQLRETURN set(SQLINTEGER attribute, SQLULEN value) {
    return SQLSetStmtAttr(h_, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
  }
  std::string diags() const { return diag_summary(SQL_HANDLE_STMT, h_); }
  // Column `column` of the current row as text.
  std::string get(SQLUSMALLINT column) {
    // Values longer than 255 bytes are cut, and any success code, SQL_SUCCESS_WITH_INFO included,
    // is accepted. A NULL value comes back as "<null>".
    char buffer[256] = {0};
    SQLLEN indicator = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(h_, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator))) << diags();
    return indicator == SQL_NULL_DATA ? "<null>" : buffer;
  }
  // Fetches the next row and returns its first column; "<end>" after the last.
  std::string next() {
    // A result other than SQL_NO_DATA or SQL_SUCCESS fails the test, but column 1 is still read.
    const SQLRETURN rc = SQLFetch(h_);
    if (rc == SQL_NO_DATA) return "<end>";
    EXPECT_EQ(rc, SQL_SUCCESS) << diags();
    return get(1);
  }
  SQLLEN row_count() {
    // -2 marks a count the driver never wrote.
    SQLLEN n = -2;
    EXPECT_EQ(SQLRowCount(h_, &n), SQL_SUCCESS) << diags();
    return n;
  }

 private:
  SQLHSTMT h_ = SQL_NULL_HSTMT;
};

// Returns the SQLSTATE of the statement's first diagnostic record, or an empty string when there
// is none.
std::string state_of(const statement& s) {
  const auto records = all_diags(SQL_HANDLE_STMT, s);
  return records.empty() ? "" : records[0].sqlstate;
}

// --- transactions ---------------------------------------------------------------------------

TEST_F(DriverInfoBehaviour, EveryIsolationLevelOfferedIsAccepted) {
  // The server's default must be read committed, matching what the driver reports as
  // SQL_DEFAULT_TXN_ISOLATION.
  EXPECT_EQ(scalar("SELECT current_setting('default_transaction_isolation')"), "read committed");
  SQLUINTEGER level = 0;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(level, u32(SQL_DEFAULT_TXN_ISOLATION));

  const std::vector<std::pair<SQLUINTEGER, std::string>> levels = {
      {SQL_TXN_READ_UNCOMMITTED, "read uncommitted"},
      {SQL_TXN_READ_COMMITTED, "read committed"},
      {SQL_TXN_REPEATABLE_READ, "repeatable read"},
      {SQL_TXN_SERIALIZABLE, "serializable"},
  };
  // Only levels the driver offers in SQL_TXN_ISOLATION_OPTION are set, and each must then show
  // under the server's own name for it.
  const SQLUINTEGER offered = u32(SQL_TXN_ISOLATION_OPTION);
  SQLUINTEGER seen = 0;
  for (const auto& [bit, name] : levels) {
    if ((offered & bit) == 0) continue;
    seen |= bit;
    SCOPED_TRACE(name);
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(bit)), 0),
              SQL_SUCCESS)
        << dbc_diags();
    EXPECT_EQ(scalar("SHOW transaction_isolation"), name);
  }
  // seen collects the bits that were tried, so a bit offered outside the four levels leaves seen
  // different from offered.
  EXPECT_EQ(seen, offered) << "a level is offered that ODBC does not name";
}

// An open cursor keeps its place across COMMIT and ROLLBACK, a prepared statement runs again
// without being prepared again, and a static cursor's bookmarks stay valid.
TEST_F(DriverInfoBehaviour, CursorsAndPreparedStatementsSurviveTheEndOfATransaction) {
  // The claims under test are that cursors are preserved on commit and on rollback, and that
  // bookmarks last across transactions.
  EXPECT_EQ(u16(SQL_CURSOR_COMMIT_BEHAVIOR), SQL_CB_PRESERVE);
  EXPECT_EQ(u16(SQL_CURSOR_ROLLBACK_BEHAVIOR), SQL_CB_PRESERVE);
  EXPECT_NE(u32(SQL_BOOKMARK_PERSISTENCE) & SQL_BP_TRANSACTION, 0u);
  set_autocommit(false);
  // The same checks run once with the transaction ended by COMMIT, and once by ROLLBACK.
  for (const SQLSMALLINT completion : {SQLSMALLINT{SQL_COMMIT}, SQLSMALLINT{SQL_ROLLBACK}}) {
    SCOPED_TRACE(completion == SQL_COMMIT ? "commit" : "rollback");
    statement prepared(dbc);
    // Enough rows that most are still on their way when the transaction ends.
    const char* query = "SELECT n FROM generate_series(1, 5000) n";
    ASSERT_EQ(SQLPrepare(prepared, sql(query), SQL_NTS), SQL_SUCCESS) << prepared.diags();
    ASSERT_EQ(SQLExecute(prepared), SQL_SUCCESS) << prepared.diags();
    EXPECT_EQ(prepared.next(), "1");

    statement scrolling(dbc);
    ASSERT_EQ(scrolling.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
    ASSERT_EQ(scrolling.set(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE), SQL_SUCCESS);
    ASSERT_EQ(scrolling.exec("SELECT 'row' || n FROM generate_series(1, 10) n"), SQL_SUCCESS) << scrolling.diags();
    // Row 7 is fetched, and its bookmark is read from column 0.
    ASSERT_EQ(SQLFetchScroll(scrolling, SQL_FETCH_ABSOLUTE, 7), SQL_SUCCESS) << scrolling.diags();
    SQLINTEGER bookmark = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLGetData(scrolling, 0, SQL_C_VARBOOKMARK, &bookmark, sizeof bookmark, &indicator), SQL_SUCCESS)
        << scrolling.diags();

    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, completion), SQL_SUCCESS) << dbc_diags();

    // After the transaction ends, the open cursor continues at row 2. After it is closed, the
    // statement runs again without SQLPrepare and starts over at row 1.
    EXPECT_EQ(prepared.next(), "2");
    ASSERT_EQ(SQLCloseCursor(prepared), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(prepared), SQL_SUCCESS) << prepared.diags();
    EXPECT_EQ(prepared.next(), "1");

    // Fetching by the saved bookmark after the transaction has ended must land on row7 again.
    ASSERT_EQ(SQLSetStmtAttr(scrolling, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(scrolling, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << scrolling.diags();
    EXPECT_EQ(scrolling.get(1), "row7");
    // With autocommit off, the second execution opened a new transaction; it is rolled back so the
    // next iteration starts clean.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS) << dbc_diags();
  }
}

TEST_F(DriverInfoBehaviour, DefinitionsAreUndoneByARollback) {
  // SQL_TC_ALL claims that definitions and data changes both belong to transactions, so the
  // rollback must undo the CREATE TABLE as well as the INSERT.
  ASSERT_EQ(u16(SQL_TXN_CAPABLE), SQL_TC_ALL);
  set_autocommit(false);
  ASSERT_TRUE(runs("CREATE TABLE info_rolled_back (a int)"));
  ASSERT_TRUE(runs("INSERT INTO info_rolled_back VALUES (1)"));
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS) << dbc_diags();
  // to_regclass gives NULL for a missing table, and the test expects the true result as "1".
  EXPECT_EQ(scalar("SELECT to_regclass('info_rolled_back') IS NULL"), "1");
}

// --- several statements, batches and parameter arrays ----------------------------------------

TEST_F(DriverInfoBehaviour, StatementsOfOneConnectionHaveResultsOpenTogether) {
  // Zero means there is no limit on active statements per connection.
  ASSERT_EQ(u16(SQL_MAX_CONCURRENT_ACTIVITIES), 0);  // no limit
  statement a(dbc), b(dbc), c(dbc);
  // Thousands of rows keep a and b from being fully read before the next statement runs. Since the
  // fetches interleave, each statement must keep its own result while the others are read.
  ASSERT_EQ(a.exec("SELECT n FROM generate_series(1, 3000) n"), SQL_SUCCESS) << a.diags();
  ASSERT_EQ(b.exec("SELECT n * 10 FROM generate_series(1, 3000) n"), SQL_SUCCESS) << b.diags();
  ASSERT_EQ(c.exec("SELECT n * 100 FROM generate_series(1, 3) n"), SQL_SUCCESS) << c.diags();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(a.next(), std::to_string(i));
    EXPECT_EQ(c.next(), std::to_string(i * 100));
    EXPECT_EQ(b.next(), std::to_string(i * 10));
  }
}

// Each SELECT of a text is a result of its own; only the last statement's row count is kept,
// neither each one's nor their sum.
TEST_F(DriverInfoBehaviour, BatchesGiveEachSelectAResultButNoRowCountPerStatement) {
  ASSERT_EQ(text(SQL_MULT_RESULT_SETS), "Y");
  ASSERT_EQ(u32(SQL_BATCH_SUPPORT), static_cast<SQLUINTEGER>(SQL_BS_SELECT_EXPLICIT | SQL_BS_ROW_COUNT_EXPLICIT));
  ASSERT_EQ(u32(SQL_BATCH_ROW_COUNT), 0u);
  statement s(dbc);
  // Two SELECTs give two results, the second reached with SQLMoreResults, followed by SQL_NO_DATA.
  ASSERT_EQ(s.exec("SELECT 'first'; SELECT 'second'"), SQL_SUCCESS) << s.diags();
  EXPECT_EQ(s.next(), "first");
  ASSERT_EQ(SQLMoreResults(s), SQL_SUCCESS) << s.diags();
  EXPECT_EQ(s.next(), "second");
  EXPECT_EQ(SQLMoreResults(s), SQL_NO_DATA);

  // The three statements give a single result. The rows start as 1, 2 and 3, and the UPDATE
  // changes 2 and 3 to 3 and 4. The count is therefore the UPDATE's 2, and the sum is 1 + 3 + 4 =
  // 8.
  ASSERT_EQ(s.exec("CREATE TEMP TABLE info_batch (a int); INSERT INTO info_batch VALUES (1), (2), (3); "
                   "UPDATE info_batch SET a = a + 1 WHERE a > 1"),
            SQL_SUCCESS)
      << s.diags();
  EXPECT_EQ(s.row_count(), 2);
  EXPECT_EQ(SQLMoreResults(s), SQL_NO_DATA);
  EXPECT_EQ(scalar("SELECT sum(a) FROM info_batch"), "8");
}

TEST_F(DriverInfoBehaviour, ParameterArraysGiveOneSummedRowCountAndOnlyTheLastRowsSelect) {
  // The claims are one row count for the whole parameter array, and no result set per parameter
  // row.
  ASSERT_EQ(u32(SQL_PARAM_ARRAY_ROW_COUNTS), static_cast<SQLUINTEGER>(SQL_PARC_NO_BATCH));
  ASSERT_EQ(u32(SQL_PARAM_ARRAY_SELECTS), static_cast<SQLUINTEGER>(SQL_PAS_NO_SELECT));
  ASSERT_TRUE(runs("CREATE TEMP TABLE info_array (a int); INSERT INTO info_array SELECT generate_series(1, 5)"));
  statement s(dbc);
  SQLINTEGER limits[3] = {4, 2, 9};  // rows above: 1, 3 and 0
  // Three parameter rows of one column are bound from a SQL_C_SLONG array, with no indicator
  // array.
  ASSERT_EQ(s.set(SQL_ATTR_PARAMSET_SIZE, 3), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, limits, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(s.exec("UPDATE info_array SET a = a WHERE a > ?"), SQL_SUCCESS) << s.diags();
  EXPECT_EQ(s.row_count(), 4);  // one count for the whole array
  EXPECT_EQ(SQLMoreResults(s), SQL_NO_DATA);

  // A SELECT gives neither a result per row nor one result of all rows: the last row's only.
  limits[0] = 3;
  limits[1] = 4;
  limits[2] = 1;
  // With the limits 3, 4 and 1, only the last one, 1, applies, giving the rows 2 to 5 in order.
  ASSERT_EQ(s.exec("SELECT a FROM info_array WHERE a > ? ORDER BY a"), SQL_SUCCESS) << s.diags();
  std::string rows;
  for (std::string v = s.next(); v != "<end>"; v = s.next()) rows += v + " ";
  EXPECT_EQ(rows, "2 3 4 5 ");
  EXPECT_EQ(SQLMoreResults(s), SQL_NO_DATA);
}

// --- fetching ------------------------------------------------------------------------------

TEST_F(DriverInfoBehaviour, GetDataReadsAnyUnboundColumnInAnyOrder) {
  // Column 3 is bound and the others are read with SQLGetData out of order, as SQL_GD_ANY_COLUMN
  // and SQL_GD_ANY_ORDER claim.
  ASSERT_EQ(u32(SQL_GETDATA_EXTENSIONS), static_cast<SQLUINTEGER>(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER));
  statement s(dbc);
  ASSERT_EQ(s.exec("SELECT 'one', 'two', 'three', 'four'"), SQL_SUCCESS) << s.diags();
  char bound[16] = {0};
  SQLLEN indicator = 0;
  ASSERT_EQ(SQLBindCol(s, 3, SQL_C_CHAR, bound, sizeof bound, &indicator), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS) << s.diags();
  EXPECT_STREQ(bound, "three");
  EXPECT_EQ(s.get(2), "two");   // before the last bound column
  EXPECT_EQ(s.get(4), "four");  // after it
  EXPECT_EQ(s.get(1), "one");   // backwards
  // The bound column's value went to its buffer: SQLGetData finds nothing left, which is why
  // SQL_GD_BOUND is not claimed.
  char again[16] = {0};
  EXPECT_EQ(SQLGetData(s, 3, SQL_C_CHAR, again, sizeof again, &indicator), SQL_NO_DATA);
}

// One SQLFetchScroll call of the scrolling test: the orientation and offset are passed to the
// call.
struct scroll_case {
  SQLSMALLINT orientation;
  SQLLEN offset;
  SQLUINTEGER direction_bit;  // its SQL_FETCH_DIRECTION bit
  const char* row;            // the row the cursor is on afterwards
};

TEST_F(DriverInfoBehaviour, StaticCursorsScrollEveryWayTheyClaimForwardOnlyCursorsDoNot) {
  // directions holds the SQL_FETCH_DIRECTION claim. Each case must find its bit set, and the cases
  // together must try every bit.
  const SQLUINTEGER directions = u32(SQL_FETCH_DIRECTION);
  const SQLUINTEGER static1 = u32(SQL_STATIC_CURSOR_ATTRIBUTES1);
  EXPECT_EQ(u32(SQL_SCROLL_OPTIONS), static_cast<SQLUINTEGER>(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC));
  const SQLUINTEGER scrolling = SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK;
  EXPECT_EQ(static1 & scrolling, scrolling);
  statement s(dbc);
  ASSERT_EQ(s.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
  ASSERT_EQ(s.set(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE), SQL_SUCCESS);
  ASSERT_EQ(s.exec("SELECT n FROM generate_series(1, 10) n"), SQL_SUCCESS) << s.diags();
  // With bookmarks on, the test treats 3 as the bookmark of row 3. SQL_FETCH_BOOKMARK with offset
  // 1 then lands one row after it, on row 4.
  SQLINTEGER bookmark_of_three = 3;
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark_of_three, 0), SQL_SUCCESS);
  // Each position follows from the one before it: next from the start is 1, last is 10, prior is
  // 9, first is 1, absolute gives 6, relative -2 from 6 is 4, bookmark 3 plus 1 is 4, and absolute
  // -1 is the last row, 10.
  const std::vector<scroll_case> cases = {
      {SQL_FETCH_NEXT, 0, SQL_FD_FETCH_NEXT, "1"},       {SQL_FETCH_LAST, 0, SQL_FD_FETCH_LAST, "10"},
      {SQL_FETCH_PRIOR, 0, SQL_FD_FETCH_PRIOR, "9"},     {SQL_FETCH_FIRST, 0, SQL_FD_FETCH_FIRST, "1"},
      {SQL_FETCH_ABSOLUTE, 6, SQL_FD_FETCH_ABSOLUTE, "6"}, {SQL_FETCH_RELATIVE, -2, SQL_FD_FETCH_RELATIVE, "4"},
      {SQL_FETCH_BOOKMARK, 1, SQL_FD_FETCH_BOOKMARK, "4"}, {SQL_FETCH_ABSOLUTE, -1, SQL_FD_FETCH_ABSOLUTE, "10"},
  };
  SQLUINTEGER used = 0;
  for (const scroll_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.orientation) + " " + std::to_string(c.offset));
    EXPECT_NE(directions & c.direction_bit, 0u);
    used |= c.direction_bit;
    ASSERT_EQ(SQLFetchScroll(s, c.orientation, c.offset), SQL_SUCCESS) << s.diags();
    EXPECT_EQ(s.get(1), c.row);
  }
  EXPECT_EQ(used, directions) << "a direction is claimed that no case tries";

  // Keyset-driven and dynamic cursors are not offered, nor concurrency by locks or row
  // versions: the requests are changed. Optimistic concurrency by values is offered.
  EXPECT_EQ(u32(SQL_KEYSET_CURSOR_ATTRIBUTES1) | u32(SQL_DYNAMIC_CURSOR_ATTRIBUTES1), 0u);
  EXPECT_EQ(u32(SQL_SCROLL_CONCURRENCY), static_cast<SQLUINTEGER>(SQL_SCCO_READ_ONLY | SQL_SCCO_OPT_VALUES));
  statement other(dbc);
  for (const auto& [attribute, value] : std::vector<std::pair<SQLINTEGER, SQLULEN>>{
           {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN},
           {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC},
           {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK},
           {SQL_ATTR_CONCURRENCY, SQL_CONCUR_ROWVER}}) {
    // Each request that is not offered is replaced by one that is, and the call returns
    // SQL_SUCCESS_WITH_INFO with 01S02.
    EXPECT_EQ(other.set(attribute, value), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state_of(other), "01S02");
  }
  EXPECT_EQ(other.set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES), SQL_SUCCESS);
  // A forward-only cursor only goes forward.
  EXPECT_EQ(u32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1) & (SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK), 0u);
  EXPECT_NE(u32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1) & SQL_CA1_NEXT, 0u);
  statement forward(dbc);
  ASSERT_EQ(forward.exec("SELECT n FROM generate_series(1, 3) n"), SQL_SUCCESS);
  // A forward-only cursor refuses an absolute fetch with HY106.
  EXPECT_EQ(SQLFetchScroll(forward, SQL_FETCH_ABSOLUTE, 2), SQL_ERROR);
  EXPECT_EQ(state_of(forward), "HY106");
}

TEST_F(DriverInfoBehaviour, StaticCursorsDoNotSeeLaterChanges) {
  // An insensitive static cursor keeps the rows it read when it was opened. After every value is
  // multiplied by 10 and a row 3 is added, going back to the first row still shows 1, then 2, then
  // the end.
  ASSERT_EQ(u32(SQL_CURSOR_SENSITIVITY), static_cast<SQLUINTEGER>(SQL_INSENSITIVE));
  ASSERT_TRUE(runs("CREATE TEMP TABLE info_sensitivity (a int); INSERT INTO info_sensitivity VALUES (1), (2)"));
  statement s(dbc);
  ASSERT_EQ(s.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
  ASSERT_EQ(s.exec("SELECT a FROM info_sensitivity ORDER BY a"), SQL_SUCCESS) << s.diags();
  EXPECT_EQ(s.next(), "1");
  ASSERT_TRUE(runs("UPDATE info_sensitivity SET a = a * 10; INSERT INTO info_sensitivity VALUES (3)"));
  ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_EQ(s.get(1), "1");
  EXPECT_EQ(s.next(), "2");
  EXPECT_EQ(s.next(), "<end>");
}

TEST_F(DriverInfoBehaviour, MaximumRowCountBoundsSelectsOnly) {
  // These are the bits both cursor kinds claim; SQL_CA2_MAX_ROWS_SELECT is tried below with
  // SQL_ATTR_MAX_ROWS.
  const SQLUINTEGER common = SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT;
  ASSERT_EQ(u32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2), common);
  // A static cursor shows the rows it added, updated and deleted itself.
  ASSERT_EQ(u32(SQL_STATIC_CURSOR_ATTRIBUTES2), common | SQL_CA2_SENSITIVITY_ADDITIONS | SQL_CA2_SENSITIVITY_DELETIONS |
                                                    SQL_CA2_SENSITIVITY_UPDATES);
  ASSERT_TRUE(runs("CREATE TEMP TABLE info_max_rows (a int); INSERT INTO info_max_rows SELECT generate_series(1, 5)"));
  statement s(dbc);
  // With a limit of 2 rows, a SELECT that would give 5 rows stops after 2.
  ASSERT_EQ(s.set(SQL_ATTR_MAX_ROWS, 2), SQL_SUCCESS);
  ASSERT_EQ(s.exec("SELECT a FROM info_max_rows ORDER BY a"), SQL_SUCCESS) << s.diags();
  EXPECT_EQ(s.next(), "1");
  EXPECT_EQ(s.next(), "2");
  EXPECT_EQ(s.next(), "<end>");
  ASSERT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
  // SQL_CA2_MAX_ROWS_UPDATE is not claimed: an UPDATE touches every row.
  ASSERT_EQ(s.exec("UPDATE info_max_rows SET a = a"), SQL_SUCCESS) << s.diags();
  // The limit of 2 does not shorten the UPDATE: its count is all 5 rows.
  EXPECT_EQ(s.row_count(), 5);
}

// SQLDescribeParam asks the server: the parameter of an integer comparison is an integer.
TEST_F(DriverInfoBehaviour, ParametersAreDescribedByTheServer) {
  ASSERT_EQ(text(SQL_DESCRIBE_PARAMETER), "Y");
  // The table is dropped first, so a table left by an earlier run cannot change the parameter's
  // type.
  ASSERT_TRUE(runs("DROP TABLE IF EXISTS info_describe; CREATE TABLE info_describe (a int)"));
  statement s(dbc);
  ASSERT_EQ(SQLPrepare(s, sql("SELECT a FROM info_describe WHERE a = ?"), SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  // Any success code is accepted; only the type is checked.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeParam(s, 1, &type, &size, &digits, &nullable))) << s.diags();
  EXPECT_EQ(type, SQL_INTEGER);
}

// --- names ---------------------------------------------------------------------------------

TEST_F(DriverInfoBehaviour, NamesFoldToLowerCaseUnlessQuoted) {
  ASSERT_EQ(u16(SQL_IDENTIFIER_CASE), SQL_IC_LOWER);
  ASSERT_EQ(u16(SQL_QUOTED_IDENTIFIER_CASE), SQL_IC_SENSITIVE);
  // The claimed quote character quotes the second alias. The unquoted MiXed folds to lower case,
  // while the quoted one keeps its case.
  const std::string quote = text(SQL_IDENTIFIER_QUOTE_CHAR);
  statement s(dbc);
  ASSERT_EQ(s.exec("SELECT 1 AS MiXed, 2 AS " + quote + "MiXed" + quote), SQL_SUCCESS) << s.diags();
  const std::vector<std::string> expected = {"mixed", "MiXed"};
  for (SQLUSMALLINT column = 1; column <= 2; ++column) {
    SQLCHAR name[64] = {0};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(s, column, name, sizeof name, &length, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), expected[column - 1u]);
  }
  // The longest name the server keeps.
  const std::string longest = scalar("SELECT current_setting('max_identifier_length')");
  // Every claimed maximum name length must equal the server's max_identifier_length, compared as
  // text.
  for (const SQLUSMALLINT type : {SQL_MAX_IDENTIFIER_LEN, SQL_MAX_COLUMN_NAME_LEN, SQL_MAX_TABLE_NAME_LEN,
                                  SQL_MAX_SCHEMA_NAME_LEN, SQL_MAX_USER_NAME_LEN, SQL_MAX_PROCEDURE_NAME_LEN})
    EXPECT_EQ(std::to_string(u16(type)), longest) << "type " << type;
  // Special characters stand in names without quotes.
  for (const char c : text(SQL_SPECIAL_CHARACTERS)) {
    std::string why;
    // Each character is placed between info_x and y in an unquoted table name; why holds the error
    // text for the failure message.
    EXPECT_TRUE(runs(std::string("CREATE TEMP TABLE info_x") + c + "y (a int)", &why)) << c << ": " << why;
  }
}

// The keywords told are PostgreSQL's own reserved words: none can name a table unquoted, each
// can quoted, and none is an ODBC keyword.
TEST_F(DriverInfoBehaviour, KeywordsAreReservedWordsThatOdbcDoesNotList) {
  // SQL_ODBC_KEYWORDS is a comma-separated list. The commas become spaces so that the stream
  // splits the list into words.
  std::string odbc_keywords = SQL_ODBC_KEYWORDS;
  std::replace(odbc_keywords.begin(), odbc_keywords.end(), ',', ' ');
  std::istringstream odbc_words(odbc_keywords);
  std::vector<std::string> odbc_list;
  for (std::string w; odbc_words >> w;) odbc_list.push_back(w);

  // The driver's own list is split at its commas, each entry kept as given.
  std::istringstream words(text(SQL_KEYWORDS));
  int count = 0;
  for (std::string keyword; std::getline(words, keyword, ',');) {
    SCOPED_TRACE(keyword);
    ++count;
    EXPECT_EQ(std::find(odbc_list.begin(), odbc_list.end(), keyword), odbc_list.end());
    std::string why;
    // Unquoted, the keyword must fail as a table name. Quoted, it must work, and that table is
    // dropped again in the same text.
    EXPECT_FALSE(runs("CREATE TEMP TABLE " + keyword + " (a int)"));
    EXPECT_TRUE(runs("CREATE TEMP TABLE \"" + keyword + "\" (a int); DROP TABLE \"" + keyword + "\"", &why)) << why;
  }
  // The lower bound on the count keeps an empty or short answer from passing with few checks.
  EXPECT_GT(count, 10);
}

}  // namespace
