// SQLNativeSql and SQLNativeSqlW through the driver manager: the text as the driver would send
// it, escape clauses rewritten, with the usual truncation rules.
#include <string>
#include <vector>

#include "odbc_fixture.h"

namespace {

// Each test starts connected as the trust role. SQLNativeSql is called on the connection handle
// `dbc`; the fixture's `stmt` is not used here.
class NativeSql : public connected_test {};

TEST_F(NativeSql, EscapesAreRewrittenAndOtherTextKept) {
  struct case_ {
    std::string in, out;
  };
  // The last case has braces inside a quoted string literal and must come back unchanged, so the
  // escape scan has to skip quoted text.
  const std::vector<case_> cases = {
      {"SELECT 1", "SELECT 1"},
      {"SELECT {d '2024-01-31'}, {fn UCASE('a')}", "SELECT DATE '2024-01-31', upper('a')"},
      {"{call p(?)}", "CALL p(?)"},
      {"INSERT INTO t(j) VALUES ('{\"a\": 1}')", "INSERT INTO t(j) VALUES ('{\"a\": 1}')"},
  };
  for (const auto& c : cases) {
    SQLCHAR out[256] = {0};
    SQLINTEGER len = -1;
    // With SQL_NTS the input is read up to its terminator. `len` must report the length of the
    // rewritten text, which is checked against `c.out.size()`.
    ASSERT_EQ(SQLNativeSql(dbc, sql(c.in), SQL_NTS, out, sizeof out, &len), SQL_SUCCESS) << dbc_diags();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), c.out);
    EXPECT_EQ(len, static_cast<SQLINTEGER>(c.out.size()));
  }
  // The rewritten text runs.
  SQLHSTMT s = new_stmt();
  SQLCHAR out[256] = {0};
  // A null length pointer is passed here, and the call must still succeed.
  ASSERT_EQ(SQLNativeSql(dbc, sql("SELECT {fn UCASE('x')} || {d '2024-01-31'}"), SQL_NTS, out, sizeof out, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(s, out, SQL_NTS), SQL_SUCCESS) << diags(s);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  char value[64] = {0};
  ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, value, sizeof value, nullptr), SQL_SUCCESS);
  // UCASE('x') gives "X", and the date literal's text is appended to it. Getting "X2024-01-31"
  // shows the server accepted the rewritten text.
  EXPECT_STREQ(value, "X2024-01-31");
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_F(NativeSql, ShortBuffersAndBadArguments) {
  // Five bytes hold four characters plus the terminator, so "SELECT 1" (8 characters) comes back
  // as "SELE". The call returns SQL_SUCCESS_WITH_INFO with 01004, and `len` gives the full 8, not
  // the 4 characters copied.
  SQLCHAR out[5];
  SQLINTEGER len = -1;
  EXPECT_EQ(SQLNativeSql(dbc, sql("SELECT 1"), SQL_NTS, out, sizeof out, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "SELE");
  EXPECT_EQ(len, 8);
  EXPECT_NE(dbc_diags().find("01004"), std::string::npos) << dbc_diags();
  // An explicit length is honoured: the text is read to that count only.
  SQLCHAR whole[32] = {0};
  // Reading only 8 characters of "SELECT 12345" gives "SELECT 1", so the text after that count is
  // ignored.
  EXPECT_EQ(SQLNativeSql(dbc, sql("SELECT 12345"), 8, whole, sizeof whole, &len), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(whole), "SELECT 1");
  // A negative length other than SQL_NTS is refused with HY090.
  EXPECT_EQ(SQLNativeSql(dbc, sql("SELECT 1"), -7, whole, sizeof whole, &len), SQL_ERROR);
  EXPECT_NE(dbc_diags().find("HY090"), std::string::npos) << dbc_diags();
}

TEST_F(NativeSql, WideFormCountsUnits) {
  // The emoji lies outside the Basic Multilingual Plane, so it takes two UTF-16 units. Because
  // `expected.size()` counts units, `len` must count units too, not code points.
  const std::u16string in = u"SELECT {d '2024-01-31'}, 'caf\u00e9 \U0001F600'";
  const std::u16string expected = u"SELECT DATE '2024-01-31', 'caf\u00e9 \U0001F600'";
  // A terminator is appended because the input length is SQL_NTS. The copy and the later cast to
  // char16_t both rely on SQLWCHAR being 16 bits wide.
  std::vector<SQLWCHAR> text(in.begin(), in.end());
  text.push_back(0);
  SQLWCHAR out[128] = {0};
  SQLINTEGER len = -1;
  ASSERT_EQ(SQLNativeSqlW(dbc, text.data(), SQL_NTS, out, 128, &len), SQL_SUCCESS) << dbc_diags();
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), expected);
  EXPECT_EQ(len, static_cast<SQLINTEGER>(expected.size()));
}

}  // namespace

namespace {

class ExecutedText : public connected_test {
 protected:
  // Fetches the first row and reads column 1 as text. It uses EXPECT because ASSERT cannot be used
  // in a function that returns a value. It closes the cursor so the next exec or prepare on the
  // same `stmt` does not hit an open cursor.
  std::string first_value() {
    char value[128] = {0};
    SQLLEN ind = 0;
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &ind))) << diags(stmt);
    SQLFreeStmt(stmt, SQL_CLOSE);
    return value;
  }
};

TEST_F(ExecutedText, EscapeClausesAreRewrittenBeforeTheTextIsSent) {
  ASSERT_EQ(exec(stmt, "SELECT {fn UCASE('abc')} || {d '2024-01-31'}"), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(first_value(), "ABC2024-01-31");
  // Prepared: described before it runs, then executed, from the rewritten text.
  ASSERT_EQ(SQLPrepare(stmt, sql("SELECT {ts '2024-01-31 10:00:00'} AS moment"), SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT type = 0;
  // The column is described before SQLExecute, so the prepared statement must already have been
  // built from the rewritten text. SQL_TYPE_TIMESTAMP shows that {ts ...} became a timestamp.
  ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS)
      << diags(stmt);
  EXPECT_EQ(type, SQL_TYPE_TIMESTAMP);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(first_value(), "2024-01-31 10:00:00");
  // Braces inside literals are data.
  ASSERT_EQ(exec(stmt, "SELECT '{\"a\": 1}'::jsonb ->> 'a'"), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(first_value(), "1");
}

TEST_F(ExecutedText, MarkersWithoutBoundParametersSendNothing) {
  ASSERT_EQ(exec(stmt, "CREATE TEMP TABLE markers_t (v text)"), SQL_SUCCESS) << diags(stmt);
  // The statement has one marker but no bound parameter, so execution must fail with 07002.
  EXPECT_EQ(exec(stmt, "INSERT INTO markers_t VALUES (?)"), SQL_ERROR);
  auto d = all_diags(SQL_HANDLE_STMT, stmt);
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d[0].sqlstate, "07002");
  // A marker inside a literal, identifier or comment is no marker.
  ASSERT_EQ(exec(stmt, "INSERT INTO markers_t VALUES ('?') -- why?"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(exec(stmt, "SELECT count(*) || ':' || min(v) FROM markers_t"), SQL_SUCCESS) << diags(stmt);
  // "1:?" means count 1 and min "?", which shows the failed insert above added no row.
  EXPECT_EQ(first_value(), "1:?");
}

}  // namespace
