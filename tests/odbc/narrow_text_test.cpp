// Narrow (ANSI) text through the driver manager: statement texts, cursor names, column names,
// values and messages travel in the client character set in both directions, whichever way
// that set is chosen (character_set_client, LANG, ConvToUtf).
#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../lang_guard.h"
#include "odbc_fixture.h"

namespace {

// "Grüße" as the server must hold it, written in ASCII: a literal and an identifier.
constexpr const char* stored_literal = "U&'Gr\\00FC\\00DFe'";
constexpr const char* stored_identifier = "U&\"Gr\\00FC\\00DFe\"";
// A query column that reads "same" when the narrow text `text` reached the server as "Grüße".
std::string same_as_stored(const std::string& text) {
  return std::string("CASE WHEN ") + text + " = " + stored_literal +
         " THEN 'same' ELSE 'differs' END";
}
const std::u16string wide_text = u"Gr\u00FC\u00DFe";

struct narrow_case {
  const char* what;
  const char* settings;  // appended to the connection string
  const char* lang;      // LANG while connected; nullptr: as the test runs
  std::string narrow;    // "Grüße" in the set these choose
};

const std::vector<narrow_case> cases = {
    {"UTF-8 client set", "character_set_client=UTF-8;", nullptr, "Gr\xC3\xBC\xC3\x9F" "e"},
    {"Latin-1 client set", "character_set_client=ISO-8859-1;", nullptr, "Gr\xFC\xDF" "e"},
    {"Latin-1 from LANG", "", "de_DE.ISO-8859-1", "Gr\xFC\xDF" "e"},
    {"UTF-8 from LANG", "", "de_DE.UTF-8", "Gr\xC3\xBC\xC3\x9F" "e"},
    {"ConvToUtf over a Latin-1 client set", "character_set_client=ISO-8859-1;ConvToUTF=1;",
     nullptr, "Gr\xC3\xBC\xC3\x9F" "e"},
};

void PrintTo(const narrow_case& c, std::ostream* os) { *os << c.what; }

SQLCHAR* narrow_sql(const std::string& s) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

class NarrowText : public odbc_test, public ::testing::WithParamInterface<narrow_case> {
 protected:
  void SetUp() override {
    odbc_test::SetUp();
    if (IsSkipped()) return;
    if (GetParam().lang != nullptr) lang_.emplace(GetParam().lang);
  }
  void TearDown() override {
    if (stmt != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    odbc_test::TearDown();
    lang_.reset();
  }
  std::string connection_string() {
    return fixture_connection_string(fixture_role::trust(), GetParam().settings);
  }
  // Connects (callers wrap this in ASSERT_NO_FATAL_FAILURE).
  void connect() {
    ASSERT_EQ(driver_connect(connection_string()), SQL_SUCCESS) << dbc_diags();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  std::string diags() { return diag_summary(SQL_HANDLE_STMT, stmt); }
  void exec(const std::string& sql) {
    ASSERT_EQ(SQLExecDirect(stmt, narrow_sql(sql), SQL_NTS), SQL_SUCCESS) << sql << "\n" << diags();
  }
  // Runs a narrow query and fetches its one row.
  void select_row(const std::string& sql) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_NO_FATAL_FAILURE(exec(sql));
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
  }
  std::string narrow_value(SQLUSMALLINT column) {
    char buf[64] = {0};
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, column, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS) << diags();
    return buf;
  }
  std::u16string wide_value(SQLUSMALLINT column) {
    SQLWCHAR buf[64] = {0};
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, column, SQL_C_WCHAR, buf, sizeof buf, &ind), SQL_SUCCESS) << diags();
    return std::u16string(buf, buf + ind / static_cast<SQLLEN>(sizeof(SQLWCHAR)));
  }
  long long_value(SQLUSMALLINT column) {
    SQLINTEGER v = -1;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, column, SQL_C_SLONG, &v, sizeof v, &ind), SQL_SUCCESS) << diags();
    return v;
  }

  SQLHSTMT stmt = SQL_NULL_HANDLE;
  std::optional<lang_guard> lang_;
};

TEST_P(NarrowText, StatementTextIsReadInTheClientSet) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::string& text = GetParam().narrow;
  ASSERT_NO_FATAL_FAILURE(
      select_row("SELECT length('" + text + "'), " + same_as_stored("'" + text + "'")));
  EXPECT_EQ(long_value(1), 5);
  EXPECT_EQ(narrow_value(2), "same");
}

TEST_P(NarrowText, InsertedTextReadsBackInBothForms) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::string& text = GetParam().narrow;
  ASSERT_NO_FATAL_FAILURE(exec("CREATE TEMP TABLE narrow_t (v text)"));
  // Prepared, as isql does it.
  const std::string insert = "INSERT INTO narrow_t VALUES ('" + text + "')";
  ASSERT_EQ(SQLPrepare(stmt, narrow_sql(insert), SQL_NTS), SQL_SUCCESS) << diags();
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diags();

  ASSERT_NO_FATAL_FAILURE(select_row("SELECT v, v, " + same_as_stored("v") + " FROM narrow_t"));
  EXPECT_EQ(wide_value(1), wide_text);
  EXPECT_EQ(narrow_value(2), text);
  EXPECT_EQ(narrow_value(3), "same");
}

// The statement texts here are ASCII: only the way out is under test.
TEST_P(NarrowText, NamesAndMessagesGoOutInTheClientSet) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::string& text = GetParam().narrow;
  ASSERT_NO_FATAL_FAILURE(select_row(std::string("SELECT 1 AS ") + stored_identifier));
  SQLCHAR name[64] = {0};
  SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeCol(stmt, 1, name, sizeof name, &name_length, &type, &size, &digits,
                           &nullable),
            SQL_SUCCESS)
      << diags();
  EXPECT_EQ(reinterpret_cast<char*>(name), text);
  EXPECT_EQ(name_length, static_cast<SQLSMALLINT>(text.size()));
  // A name written in narrow text comes back as the same characters in the wide form.
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_NO_FATAL_FAILURE(select_row("SELECT 1 AS \"" + text + "\""));
  SQLWCHAR wide[64] = {0};
  ASSERT_EQ(SQLDescribeColW(stmt, 1, wide, 64, &name_length, &type, &size, &digits, &nullable),
            SQL_SUCCESS)
      << diags();
  EXPECT_EQ(std::u16string(wide, wide + name_length), wide_text);

  SQLFreeStmt(stmt, SQL_CLOSE);
  const std::string bad = std::string("SELECT * FROM ") + stored_identifier;
  ASSERT_EQ(SQLExecDirect(stmt, narrow_sql(bad), SQL_NTS), SQL_ERROR);
  const auto records = all_diags(SQL_HANDLE_STMT, stmt);
  ASSERT_FALSE(records.empty());
  EXPECT_NE(records[0].message.find("\"" + text + "\""), std::string::npos)
      << records[0].message;
}

// (Connection-string values are checked where the stored settings can be seen: the unit tests
// of the connection settings.)
TEST_P(NarrowText, CharacterParametersAreReadInTheClientSet) {
  ASSERT_NO_FATAL_FAILURE(connect());
  std::string value = GetParam().narrow;
  SQLLEN nts = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, value.data(), 0, &nts),
            SQL_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(select_row("SELECT " + same_as_stored("?")));
  EXPECT_EQ(narrow_value(1), "same");
  // Bytes that are no text in the set are refused, not sent shortened.
  SQLFreeStmt(stmt, SQL_CLOSE);
  if (GetParam().narrow.find('\xC3') != std::string::npos) {
    value = "Gr\xFC\xDF" "e";  // Latin-1 bytes: no UTF-8
    ASSERT_EQ(SQLExecDirect(stmt, narrow_sql("SELECT ?"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(all_diags(SQL_HANDLE_STMT, stmt).at(0).sqlstate, "22018");
  }
}

TEST_P(NarrowText, CursorNamesAreReadInTheClientSet) {
  const std::string& text = GetParam().narrow;
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_EQ(SQLSetCursorName(stmt, narrow_sql(text), SQL_NTS), SQL_SUCCESS) << diags();
  SQLWCHAR wide[32] = {0};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetCursorNameW(stmt, wide, 32, &length), SQL_SUCCESS) << diags();
  EXPECT_EQ(std::u16string(wide, wide + length), wide_text);
  SQLCHAR narrow[32] = {0};
  ASSERT_EQ(SQLGetCursorName(stmt, narrow, sizeof narrow, &length), SQL_SUCCESS) << diags();
  EXPECT_EQ(reinterpret_cast<char*>(narrow), text);
}

INSTANTIATE_TEST_SUITE_P(ClientSets, NarrowText, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<narrow_case>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p != '\0'; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// With no client set at connect (LANG without one, none configured), narrow text is read in
// the set LANG names when the text is given: the same bytes given again under another LANG
// are other characters.
using NarrowTextLang = odbc_test;

TEST_F(NarrowTextLang, FollowsALangChangedAfterConnect) {
  lang_guard at_connect("C");
  ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust())), SQL_SUCCESS) << dbc_diags();
  SQLHSTMT stmt = new_stmt();
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e";
  const std::string same = "SELECT " + same_as_stored("'" + utf8 + "'");
  for (const auto& [lang, expected] : {std::pair{"de_DE.UTF-8", "same"}, std::pair{"de_DE.ISO-8859-1", "differs"},
                                       std::pair{"de_DE.UTF-8", "same"}}) {
    SCOPED_TRACE(lang);
    lang_guard now(lang);
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(stmt, narrow_sql(same), SQL_NTS), SQL_SUCCESS) << diag_summary(SQL_HANDLE_STMT, stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char buf[16] = {0};
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
    EXPECT_STREQ(buf, expected);
  }
}

}  // namespace
