// Column descriptions through the driver manager: an executed query without rows, a prepared
// query described before it runs (locking queries too), a prepared INSERT that describing must
// not run, the ODBC 2 column type, results of functions that return nothing, and type names
// and precisions.
#include <unistd.h>

#include <string>
#include <vector>

#include "odbc_fixture.h"

namespace {

// Each test gets a fresh connection under the trust role and one statement handle in stmt. The
// helpers below mostly report failures as non-fatal expectations and return a sentinel value, so
// the calling test can still show what came back.
class Describe : public odbc_test {
 protected:
  // The base SetUp may mark the test skipped; returning then leaves stmt null. An ASSERT failure
  // here ends the test before its body runs.
  void SetUp() override {
    odbc_test::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust())), SQL_SUCCESS)
        << dbc_diags();
    stmt = new_stmt();
  }
  SQLSMALLINT columns(SQLHSTMT s) {
    // Starting at -1 means a call that fails without writing leaves a count that no test expects,
    // rather than a plausible zero.
    SQLSMALLINT n = -1;
    EXPECT_EQ(SQLNumResultCols(s, &n), SQL_SUCCESS) << diags(s);
    return n;
  }
  // Reads a string field into a zeroed 128-byte buffer. It also checks that the length the driver
  // reports equals the length of the text it wrote, so a length that counts the terminator, or a
  // cut value, shows up as a failure.
  std::string text_attribute(SQLHSTMT s, SQLUSMALLINT column, SQLUSMALLINT field) {
    char buffer[128] = {0};
    SQLSMALLINT len = -1;
    EXPECT_EQ(SQLColAttribute(s, column, field, buffer, sizeof buffer, &len, nullptr), SQL_SUCCESS)
        << diags(s);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(std::string(buffer).size()));
    return buffer;
  }
  // Numeric fields come back through the last argument, with no character buffer; -12345 marks a
  // value the driver never wrote.
  SQLLEN number_attribute(SQLHSTMT s, SQLUSMALLINT column, SQLUSMALLINT field) {
    SQLLEN n = -12345;
    EXPECT_EQ(SQLColAttribute(s, column, field, nullptr, 0, nullptr, &n), SQL_SUCCESS) << diags(s);
    return n;
  }

  // One expected SQLDescribeCol answer: the column name, the SQL type, the column size and the
  // decimal digits.
  struct column_case {
    std::string name;
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT digits;
  };
  // The count is checked with ASSERT first, since describing columns past it would only produce
  // 07009 errors. Columns are numbered from 1, so entry i is column i + 1. Every column is
  // expected to report SQL_NULLABLE_UNKNOWN, whatever its expression.
  void expect_columns(SQLHSTMT s, const std::vector<column_case>& cases) {
    ASSERT_EQ(columns(s), static_cast<SQLSMALLINT>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const column_case& c = cases[i];
      SCOPED_TRACE(c.name);
      SQLCHAR name[64] = {0};
      SQLSMALLINT name_length = -1, type = 0, digits = -1, nullable = -1;
      SQLULEN size = 0;
      ASSERT_EQ(SQLDescribeCol(s, static_cast<SQLUSMALLINT>(i + 1), name, sizeof name, &name_length,
                               &type, &size, &digits, &nullable),
                SQL_SUCCESS)
          << diags(s);
      EXPECT_EQ(reinterpret_cast<char*>(name), c.name);
      EXPECT_EQ(name_length, static_cast<SQLSMALLINT>(c.name.size()));
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(digits, c.digits);
      EXPECT_EQ(nullable, SQL_NULLABLE_UNKNOWN);
    }
  }

  SQLHSTMT stmt = SQL_NULL_HANDLE;
};

// WHERE false returns no rows, so each answer below must come from the description of the result
// alone, not from fetched data.
TEST_F(Describe, QueryWithoutRowsIsDescribed) {
  ASSERT_EQ(exec(stmt,
                 "SELECT 1::int4 AS a, 'x'::varchar(20) AS b, 1.5::numeric(10,2) AS c, "
                 "now()::timestamp AS d WHERE false"),
            SQL_SUCCESS)
      << diags(stmt);
  // Sizes follow the declared types: varchar(20) gives 20, and numeric(10,2) gives size 10 with 2
  // digits. The timestamp gives 26 with 6 digits, the length of yyyy-mm-dd hh:mm:ss.ffffff (19 + 1
  // + 6).
  expect_columns(stmt, {{"a", SQL_INTEGER, 10, 0},
                        {"b", SQL_VARCHAR, 20, 0},
                        {"c", SQL_NUMERIC, 10, 2},
                        {"d", SQL_TYPE_TIMESTAMP, 26, 6}});

  EXPECT_EQ(text_attribute(stmt, 1, SQL_DESC_TYPE_NAME), "int4");
  EXPECT_EQ(text_attribute(stmt, 3, SQL_DESC_TYPE_NAME), "numeric");
  EXPECT_EQ(text_attribute(stmt, 2, SQL_DESC_NAME), "b");
  // A timestamp column reports the ODBC escape prefix for timestamp literals.
  EXPECT_EQ(text_attribute(stmt, 4, SQL_DESC_LITERAL_PREFIX), "{ts '");
  // The catalog name is the connected database, even though no table stands behind the column.
  EXPECT_EQ(text_attribute(stmt, 1, SQL_DESC_SCHEMA_NAME), "");  // no table in FROM
  EXPECT_EQ(text_attribute(stmt, 1, SQL_DESC_CATALOG_NAME), fixture_env::database());
  EXPECT_EQ(number_attribute(stmt, 4, SQL_DESC_TYPE), SQL_DATETIME);
  EXPECT_EQ(number_attribute(stmt, 4, SQL_DESC_CONCISE_TYPE), SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(number_attribute(stmt, 2, SQL_DESC_LENGTH), 20);
  EXPECT_EQ(number_attribute(stmt, 3, SQL_DESC_PRECISION), 10);
  EXPECT_EQ(number_attribute(stmt, 3, SQL_DESC_SCALE), 2);
  // An int4 is 4 bytes, so its octet length is 4 whatever its display size.
  EXPECT_EQ(number_attribute(stmt, 1, SQL_DESC_OCTET_LENGTH), 4);
  EXPECT_EQ(number_attribute(stmt, 1, SQL_DESC_UNNAMED), SQL_NAMED);
  // SQL_DESC_COUNT is a header field, so the column number 99 is not checked, and the answer is
  // the 4 columns of the result.
  EXPECT_EQ(number_attribute(stmt, 99, SQL_DESC_COUNT), 4);

  // The wide buffer holds 4 characters. The name "b" needs 2 with its terminator, and len counts
  // characters without the terminator.
  SQLWCHAR wide[4] = {0};
  SQLSMALLINT len = -1;
  ASSERT_EQ(SQLDescribeColW(stmt, 2, wide, 4, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(wide[0], u'b');
  EXPECT_EQ(wide[1], 0);
  EXPECT_EQ(len, 1);

  // A 2-byte buffer holds only the first character of "timestamp" and the terminator. The call
  // therefore returns SQL_SUCCESS_WITH_INFO, while len still reports the full length, 9.
  char cut[2] = {'?', '?'};
  ASSERT_EQ(SQLColAttribute(stmt, 4, SQL_DESC_TYPE_NAME, cut, sizeof cut, &len, nullptr),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(cut, 2), std::string("t\0", 2));
  EXPECT_EQ(len, 9);

  // Column 0 is the bookmark column, which is not enabled here, and 5 is past the last of the 4
  // columns; the driver refuses both with 07009.
  for (SQLUSMALLINT bad : {0, 5}) {
    EXPECT_EQ(SQLDescribeCol(stmt, bad, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(all_diags(SQL_HANDLE_STMT, stmt).at(0).sqlstate, "07009") << bad;
  }
  SQLLEN n = 0;
  // 9999 is no descriptor field identifier, so the driver answers HY091.
  EXPECT_EQ(SQLColAttribute(stmt, 1, 9999, nullptr, 0, nullptr, &n), SQL_ERROR);
  EXPECT_EQ(all_diags(SQL_HANDLE_STMT, stmt).at(0).sqlstate, "HY091");
}

// SQLPrepare only prepares. The description must be available before any SQLExecute, including for
// the parameter column p, whose type comes from its cast with no value bound.
TEST_F(Describe, PreparedQueryIsDescribedBeforeItRuns) {
  ASSERT_EQ(SQLPrepare(stmt,
                       sql("SELECT 1::int2 AS small, 2.5::float8 AS dbl, 'z'::varchar(30) AS txt, "
                           "?::int4 AS p"),
                       SQL_NTS),
            SQL_SUCCESS)
      << diags(stmt);
  expect_columns(stmt, {{"small", SQL_SMALLINT, 5, 0},
                        {"dbl", SQL_DOUBLE, 53, 0},
                        {"txt", SQL_VARCHAR, 30, 0},
                        {"p", SQL_INTEGER, 10, 0}});

  // The IRD answers the same through the descriptor calls.
  SQLHDESC ird = nullptr;
  // The implementation row descriptor belongs to the statement; the handle is only read here and
  // not freed.
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 4);
  SQLLEN length = 0;
  // Record 3 is the varchar(30) column, so its length is 30.
  ASSERT_EQ(SQLGetDescField(ird, 3, SQL_DESC_LENGTH, &length, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(length, 30);
}

TEST_F(Describe, PreparedTextsAreReadAsTheConnectionReadsThem) {
  // With standard_conforming_strings off a backslash escapes the quote after it, so the ';'
  // and the '?' below are inside the first literal; the describing session reads it the same.
  ASSERT_TRUE(SQL_SUCCEEDED(exec(stmt, "SET standard_conforming_strings = off"))) << diags(stmt);
  // Closing the cursor left by the SET lets the same handle be prepared again.
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  // After C++ escaping, the server receives 'a\'; ?' with a backslash before the inner quote. Only
  // the last ? is then a parameter; reading the text any other way would give other columns or a
  // parse error.
  ASSERT_EQ(SQLPrepare(stmt, sql("SELECT 'a\\'; ?' AS quoted, ?::int4 AS p"), SQL_NTS),
            SQL_SUCCESS)
      << diags(stmt);
  // Two columns result: the quoted literal and the cast parameter.
  ASSERT_EQ(columns(stmt), 2);
  EXPECT_EQ(text_attribute(stmt, 1, SQL_DESC_NAME), "quoted");
  EXPECT_EQ(text_attribute(stmt, 2, SQL_DESC_NAME), "p");
  EXPECT_EQ(number_attribute(stmt, 2, SQL_DESC_CONCISE_TYPE), SQL_INTEGER);
}

// SQLPrepare succeeds on a query against a missing table. The error surfaces when the description
// is asked for, and the server's message, which names the table, comes through in the diagnostics.
TEST_F(Describe, PreparedQueryThatFailsReportsTheServerError) {
  ASSERT_EQ(SQLPrepare(stmt, sql("SELECT no_such_column FROM no_such_table_here"), SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT n = -1;
  EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_ERROR);
  EXPECT_NE(diags(stmt).find("no_such_table_here"), std::string::npos) << diags(stmt);
}

TEST_F(Describe, DescribingChangesNothing) {
  // The process id in the name keeps parallel runs from sharing a table.
  const std::string table = "corrimar_describe_" + std::to_string(getpid());
  SQLHSTMT other = new_stmt();
  ASSERT_EQ(exec(other, "CREATE TABLE " + table + " (n int)"), SQL_SUCCESS) << diags(other);
  ASSERT_EQ(exec(other, "INSERT INTO " + table + " VALUES (0)"), SQL_SUCCESS) << diags(other);
  // Deletes every row and returns how many went, so each call both checks the table and empties it
  // for the next check.
  auto rows_removed = [&] {
    SQLLEN removed = -1;
    EXPECT_EQ(exec(other, "DELETE FROM " + table), SQL_SUCCESS) << diags(other);
    EXPECT_EQ(SQLRowCount(other, &removed), SQL_SUCCESS);
    return removed;
  };

  const std::string insert = "INSERT INTO " + table + " VALUES (1)";
  // A prepared INSERT has no result columns. Both SQLNumResultCols and the count in the IRD must
  // say 0 without running the statement.
  ASSERT_EQ(SQLPrepare(stmt, sql(insert), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(columns(stmt), 0);
  SQLHDESC ird = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
  SQLSMALLINT count = -1;
  ASSERT_EQ(SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 0);

  // Queries that would change data if they ran are described without changing it.
  SQLHSTMT query = new_stmt();
  // Each text would delete or insert rows if it ran, some of them after a COMMIT or behind a
  // locking SELECT.
  for (const std::string& text :
       {"SELECT 1; DELETE FROM " + table,
        "WITH gone AS (DELETE FROM " + table + " RETURNING n) SELECT * FROM gone",
        "SELECT n FROM " + table + " FOR UPDATE; INSERT INTO " + table + " VALUES (2)",
        "SELECT 1; COMMIT; DELETE FROM " + table}) {
    ASSERT_EQ(SQLPrepare(query, sql(text), SQL_NTS), SQL_SUCCESS) << text;
    SQLSMALLINT n = -1;
    // The result is deliberately not checked: what matters is only that the table is untouched
    // afterwards.
    SQLNumResultCols(query, &n);
  }
  EXPECT_EQ(rows_removed(), 1);  // just the row inserted above

  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diags(stmt);  // running the INSERT does insert
  EXPECT_EQ(rows_removed(), 1);

  EXPECT_EQ(exec(other, "DROP TABLE " + table), SQL_SUCCESS) << diags(other);
}

// Each locking clause is prepared and described, then checked against a second lock taken on the
// same connection, and then executed.
TEST_F(Describe, LockingQueriesAreDescribedBeforeTheyRun) {
  const std::string table = "corrimar_describe_lock_" + std::to_string(getpid());
  SQLHSTMT other = new_stmt();
  ASSERT_EQ(exec(other, "CREATE TABLE " + table + " (n int, t text)"), SQL_SUCCESS) << diags(other);
  ASSERT_EQ(exec(other, "INSERT INTO " + table + " VALUES (7, 'seven')"), SQL_SUCCESS) << diags(other);
  // The clauses cover the four lock strengths, the NOWAIT and SKIP LOCKED options, and a lock
  // limited to the table by name.
  const std::vector<std::string> clauses = {"FOR UPDATE",        "FOR SHARE",
                                             "FOR NO KEY UPDATE", "FOR KEY SHARE",
                                             "FOR UPDATE NOWAIT", "FOR SHARE SKIP LOCKED",
                                             "FOR UPDATE OF " + table};
  for (const std::string& clause : clauses) {
    SCOPED_TRACE(clause);
    SQLHSTMT query = new_stmt();
    ASSERT_EQ(SQLPrepare(query, sql("SELECT n, t, n * 2 AS twice FROM " + table + " WHERE n = 7 " + clause),
                         SQL_NTS),
              SQL_SUCCESS);
    // There are three columns, n, t and twice; n * 2 of two integers is reported as SQL_INTEGER.
    EXPECT_EQ(columns(query), 3);
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeCol(query, 3, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS)
        << diags(query);
    EXPECT_EQ(type, SQL_INTEGER);

    // Describing locked nothing: the application's own session locks the row at once.
    ASSERT_EQ(exec(other, "SELECT n FROM " + table + " FOR UPDATE NOWAIT"), SQL_SUCCESS) << diags(other);
    // Closing the cursor of other lets it run the next clause's query and the DROP at the end.
    SQLFreeStmt(other, SQL_CLOSE);

    // and the statement runs as prepared
    SQLINTEGER got = 0;
    SQLLEN got_ind = 0;
    ASSERT_EQ(SQLExecute(query), SQL_SUCCESS) << diags(query);
    ASSERT_EQ(SQLFetch(query), SQL_SUCCESS) << diags(query);
    ASSERT_EQ(SQLGetData(query, 3, SQL_C_SLONG, &got, 0, &got_ind), SQL_SUCCESS) << diags(query);
    // The only row has n = 7, so twice is 14.
    EXPECT_EQ(got, 14);
    // Each clause uses a statement of its own, freed here.
    SQLFreeHandle(SQL_HANDLE_STMT, query);
  }
  EXPECT_EQ(exec(other, "DROP TABLE " + table), SQL_SUCCESS) << diags(other);
}

// SQL_COLUMN_TYPE of the ODBC 2 SQLColAttributes is the concise type in the names of the
// environment's ODBC version.
TEST_F(Describe, Odbc2ColumnTypeNamesDatesAsTheEnvironmentsVersion) {
  // odbc3 and odbc2 are the type codes expected when the environment declares ODBC 3 or ODBC 2.
  struct type_case {
    std::string expr;
    SQLLEN odbc3, odbc2;
  };
  const type_case cases[] = {
      {"DATE '2024-02-29'", SQL_TYPE_DATE, SQL_DATE},
      {"TIME '01:02:03'", SQL_TYPE_TIME, SQL_TIME},
      {"TIMESTAMP '2024-02-29 01:02:03'", SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP},
      {"42::int4", SQL_INTEGER, SQL_INTEGER},
      {"'x'::varchar(3)", SQL_VARCHAR, SQL_VARCHAR},
  };
  // The ODBC version is an environment attribute set before any connection. Each version therefore
  // needs its own environment, connection and statement rather than the fixture's.
  for (const SQLINTEGER version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
    SCOPED_TRACE(version == SQL_OV_ODBC3 ? "ODBC 3" : "ODBC 2");
    SQLHENV e = SQL_NULL_HANDLE;
    SQLHDBC c = SQL_NULL_HANDLE;
    SQLHSTMT s = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(version)), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, e, &c), SQL_SUCCESS);
    const std::string in = fixture_connection_string(fixture_role::trust());
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(c, nullptr, sql(in), SQL_NTS, nullptr, 0, nullptr,
                                               SQL_DRIVER_NOPROMPT)))
        << diag_summary(SQL_HANDLE_DBC, c);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c, &s), SQL_SUCCESS);
    for (const type_case& t : cases) {
      SCOPED_TRACE(t.expr);
      // Date, time and timestamp codes differ between the versions, while integer and varchar give
      // the same code in both.
      const SQLLEN want = version == SQL_OV_ODBC3 ? t.odbc3 : t.odbc2;
      ASSERT_EQ(exec(s, "SELECT " + t.expr), SQL_SUCCESS) << diags(s);
      SQLLEN type = -1;
      ASSERT_EQ(SQLColAttributes(s, 1, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &type), SQL_SUCCESS)
          << diags(s);
      EXPECT_EQ(type, want);
      SQLSMALLINT described = -1;
      // SQLDescribeCol must agree with SQLColAttributes for the same version.
      ASSERT_EQ(SQLDescribeCol(s, 1, nullptr, 0, nullptr, &described, nullptr, nullptr, nullptr),
                SQL_SUCCESS);
      EXPECT_EQ(described, want);
      // Closing the cursor lets the next case run on the same statement.
      SQLFreeStmt(s, SQL_CLOSE);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    SQLDisconnect(c);
    SQLFreeHandle(SQL_HANDLE_DBC, c);
    SQLFreeHandle(SQL_HANDLE_ENV, e);
  }
}

// A function that returns nothing gives a column of type void: an empty text.
TEST_F(Describe, ResultsOfFunctionsThatReturnNothingAreEmptyText) {
  // Both functions return void.
  for (const std::string expr : {"pg_sleep(0)", "pg_advisory_unlock_all()"}) {
    SCOPED_TRACE(expr);
    ASSERT_EQ(exec(stmt, "SELECT " + expr), SQL_SUCCESS) << diags(stmt);
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
    // The void column is described as a varchar with a positive size, so an application can size a
    // buffer from it.
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_GT(size, 0u);
    // "unset" and -99 show whether the fetch wrote the buffer and the indicator. An empty string
    // with 0 means a text that is empty but not null.
    char bound[8] = "unset";
    SQLLEN bound_ind = -99;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, bound, sizeof bound, &bound_ind), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
    EXPECT_STREQ(bound, "");
    EXPECT_EQ(bound_ind, 0);
    SQLFreeStmt(stmt, SQL_CLOSE);
    // Unbinding after closing makes the second pass read the value with SQLGetData instead of
    // through the bound buffer.
    SQLFreeStmt(stmt, SQL_UNBIND);

    ASSERT_EQ(exec(stmt, "SELECT " + expr), SQL_SUCCESS) << diags(stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
    char fetched[8] = "unset";
    SQLLEN ind = -99;
    // SQL_C_DEFAULT for a varchar column converts to character data, so fetched gets the same
    // empty text.
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_DEFAULT, fetched, sizeof fetched, &ind), SQL_SUCCESS) << diags(stmt);
    EXPECT_STREQ(fetched, "");
    EXPECT_EQ(ind, 0);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

// For each type, checks the name, precision and display size from SQLColAttribute, and the column
// size from SQLDescribeCol, which must equal the precision.
TEST_F(Describe, TypeNamesAndPrecisions) {
  struct type_case {
    std::string expr, type_name;
    SQLLEN precision, display_size;
  };
  // Display sizes add a sign to the digits of the integers (5 + 1, 10 + 1, 19 + 1), and a sign and
  // a point to numeric(10,2) (10 + 2). float4 and float8 give their precision in bits, 24 and 53,
  // with the ODBC display sizes 14 and 24.
  const type_case cases[] = {
      {"'x'::varchar(20)", "varchar", 20, 20},
      {"1::int2", "int2", 5, 6},
      {"1::int4", "int4", 10, 11},
      {"1::int8", "int8", 19, 20},
      {"1.5::numeric(10,2)", "numeric", 10, 12},
      {"0.5::float4", "float4", 24, 14},
      {"0.5::float8", "float8", 53, 24},
  };
  for (const type_case& c : cases) {
    SCOPED_TRACE(c.expr);
    ASSERT_EQ(exec(stmt, "SELECT " + c.expr), SQL_SUCCESS) << diags(stmt);
    EXPECT_EQ(text_attribute(stmt, 1, SQL_DESC_TYPE_NAME), c.type_name);
    EXPECT_EQ(number_attribute(stmt, 1, SQL_DESC_PRECISION), c.precision);
    EXPECT_EQ(number_attribute(stmt, 1, SQL_DESC_DISPLAY_SIZE), c.display_size);
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, &size, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, static_cast<SQLULEN>(c.precision));
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

// Exact numbers give their precision in decimal digits, floating-point numbers in bits; other
// types have no radix.
TEST_F(Describe, NumbersReportTheRadixOfTheirPrecision) {
  ASSERT_EQ(exec(stmt, "SELECT 1::int2, 1::int4, 1::int8, 1.5::numeric(10,2), true, 1::oid, "
                       "1::float4, 1::float8, 'x'::text, now()::timestamp"),
            SQL_SUCCESS)
      << diags(stmt);
  // There is one entry per selected column, in order. The six exact types have radix 10, the
  // boolean and the oid among them; the two floats have 2; text and timestamp have 0.
  const SQLLEN expected[] = {10, 10, 10, 10, 10, 10, 2, 2, 0, 0};
  // c runs from 1 to 10, and expected[c - 1] is the entry for column c.
  for (SQLUSMALLINT c = 1; c <= std::size(expected); ++c)
    EXPECT_EQ(number_attribute(stmt, c, SQL_DESC_NUM_PREC_RADIX), expected[c - 1]) << "column " << c;
}

}  // namespace

// A time column's size leaves room for its fraction: a buffer of that size plus the
// terminator holds every value.
TEST_F(Describe, TimeColumnsHaveRoomForTheirFraction) {
  // size and digits are what SQLDescribeCol must report; text is what SQLGetData must return.
  struct time_case {
    const char* expr;
    SQLULEN size;
    SQLSMALLINT digits;
    const char* text;
  };
  // The size is 8 for hh:mm:ss plus a point and one character per fractional digit: 8 + 1 + 6 = 15
  // and 8 + 1 + 2 = 11, and 8 with no fraction.
  const time_case cases[] = {
      {"TIME '23:59:59.123456'", 15, 6, "23:59:59.123456"},
      {"TIME(2) '23:59:59.5'", 11, 2, "23:59:59.5"},
      {"TIME(0) '23:59:59'", 8, 0, "23:59:59"},
  };
  for (const time_case& c : cases) {
    SCOPED_TRACE(c.expr);
    ASSERT_EQ(exec(stmt, std::string("SELECT ") + c.expr), SQL_SUCCESS) << diags(stmt);
    SQLULEN size = 0;
    SQLSMALLINT digits = -1;
    ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, &size, &digits, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(digits, c.digits);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // One byte more than the column size leaves room for the terminator. Requiring plain
    // SQL_SUCCESS shows that no value was cut.
    std::vector<char> text(size + 1);
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text.data(), static_cast<SQLLEN>(text.size()), &ind), SQL_SUCCESS);
    EXPECT_STREQ(text.data(), c.text);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}
