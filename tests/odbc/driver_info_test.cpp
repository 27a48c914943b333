// SQLGetInfo, SQLGetInfoW and SQLGetFunctions through the driver manager: the answers
// applications ask most, the width of every information type, the copy-out rules of text
// answers in both forms, and the function set against the symbols the library exports.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <variant>

#include "info_fixture.h"

namespace {

using DriverInfo = info_test;

// Keeps what follows the last '/', or the whole string when there is none; "/opt/lib/libdrv.so"
// gives "libdrv.so", which is the form the SQL_DRIVER_NAME case expects.
std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The project version "a.b.c" in ODBC's "##.##.####" form.
std::string odbc_form_of_project_version() {
  // The project version must split into exactly three integers; if it doesn't, the expectation
  // fails and the missing parts stay 0. "1.4.12" becomes "01.04.0012". The zero padding sets a
  // minimum width only, so a part wider than its field is printed in full.
  int major = 0, minor = 0, patch = 0;
  EXPECT_EQ(std::sscanf(CORRIMAR_PROJECT_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", major, minor, patch);
  return text;
}

// One row of the connect-and-commit table: the information type to ask for, a label for failure
// messages, and the expected answer.
struct expected_answer {
  SQLUSMALLINT type;
  const char* name;
  // The alternative the row holds decides how the answer is read: a string through text(), a
  // SQLUSMALLINT through u16(), a SQLUINTEGER through u32(). A wrong alternative therefore checks
  // the type in the wrong width as well as against the wrong value.
  std::variant<std::string, SQLUSMALLINT, SQLUINTEGER> value;
};

// Values that depend on the run (driver file name, version, database, user, host) are built from
// the fixture's settings. The rest are fixed answers the driver must give, such as an empty
// catalog term and separator.
TEST_F(DriverInfo, AnswersApplicationsAskAtConnectAndCommit) {
  const std::vector<expected_answer> cases = {
      {SQL_DBMS_NAME, "DBMS_NAME", std::string("PostgreSQL")},
      {SQL_DRIVER_NAME, "DRIVER_NAME", base_name(fixture_env::driver())},
      {SQL_DRIVER_VER, "DRIVER_VER", odbc_form_of_project_version()},
      {SQL_DRIVER_ODBC_VER, "DRIVER_ODBC_VER", std::string("03.52")},
      {SQL_DATABASE_NAME, "DATABASE_NAME", fixture_env::database()},
      {SQL_USER_NAME, "USER_NAME", fixture_role::trust().user},
      {SQL_SERVER_NAME, "SERVER_NAME", fixture_env::host()},
      {SQL_DATA_SOURCE_NAME, "DATA_SOURCE_NAME", std::string()},  // connected without a DSN
      {SQL_IDENTIFIER_QUOTE_CHAR, "IDENTIFIER_QUOTE_CHAR", std::string("\"")},
      {SQL_SEARCH_PATTERN_ESCAPE, "SEARCH_PATTERN_ESCAPE", std::string("\\")},
      {SQL_CATALOG_NAME, "CATALOG_NAME", std::string("N")},
      {SQL_CATALOG_NAME_SEPARATOR, "CATALOG_NAME_SEPARATOR", std::string()},
      {SQL_CATALOG_TERM, "CATALOG_TERM", std::string()},
      {SQL_SCHEMA_TERM, "SCHEMA_TERM", std::string("schema")},
      {SQL_MULT_RESULT_SETS, "MULT_RESULT_SETS", std::string("Y")},
      {SQL_NEED_LONG_DATA_LEN, "NEED_LONG_DATA_LEN", std::string("N")},
      {SQL_DESCRIBE_PARAMETER, "DESCRIBE_PARAMETER", std::string("Y")},
      {SQL_LIKE_ESCAPE_CLAUSE, "LIKE_ESCAPE_CLAUSE", std::string("Y")},
      {SQL_MAX_COLUMN_NAME_LEN, "MAX_COLUMN_NAME_LEN", SQLUSMALLINT{63}},
      {SQL_MAX_IDENTIFIER_LEN, "MAX_IDENTIFIER_LEN", SQLUSMALLINT{63}},
      {SQL_MAX_CONCURRENT_ACTIVITIES, "MAX_CONCURRENT_ACTIVITIES", SQLUSMALLINT{0}},
      {SQL_TXN_CAPABLE, "TXN_CAPABLE", SQLUSMALLINT{SQL_TC_ALL}},
      {SQL_CURSOR_COMMIT_BEHAVIOR, "CURSOR_COMMIT_BEHAVIOR", SQLUSMALLINT{SQL_CB_PRESERVE}},
      {SQL_CURSOR_ROLLBACK_BEHAVIOR, "CURSOR_ROLLBACK_BEHAVIOR", SQLUSMALLINT{SQL_CB_PRESERVE}},
      {SQL_IDENTIFIER_CASE, "IDENTIFIER_CASE", SQLUSMALLINT{SQL_IC_LOWER}},
      {SQL_QUOTED_IDENTIFIER_CASE, "QUOTED_IDENTIFIER_CASE", SQLUSMALLINT{SQL_IC_SENSITIVE}},
      {SQL_NULL_COLLATION, "NULL_COLLATION", SQLUSMALLINT{SQL_NC_HIGH}},
      {SQL_GROUP_BY, "GROUP_BY", SQLUSMALLINT{SQL_GB_GROUP_BY_CONTAINS_SELECT}},
      {SQL_DEFAULT_TXN_ISOLATION, "DEFAULT_TXN_ISOLATION", SQLUINTEGER{SQL_TXN_READ_COMMITTED}},
      {SQL_TXN_ISOLATION_OPTION, "TXN_ISOLATION_OPTION",
       SQLUINTEGER{SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED | SQL_TXN_REPEATABLE_READ |
                   SQL_TXN_SERIALIZABLE}},
      {SQL_GETDATA_EXTENSIONS, "GETDATA_EXTENSIONS", SQLUINTEGER{SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER}},
      {SQL_SCROLL_OPTIONS, "SCROLL_OPTIONS", SQLUINTEGER{SQL_SO_FORWARD_ONLY | SQL_SO_STATIC}},
      {SQL_CURSOR_SENSITIVITY, "CURSOR_SENSITIVITY", SQLUINTEGER{SQL_INSENSITIVE}},
      {SQL_KEYSET_CURSOR_ATTRIBUTES1, "KEYSET_CURSOR_ATTRIBUTES1", SQLUINTEGER{0}},
      {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, "DYNAMIC_CURSOR_ATTRIBUTES1", SQLUINTEGER{0}},
      {SQL_POS_OPERATIONS, "POS_OPERATIONS",
       SQLUINTEGER{SQL_POS_POSITION | SQL_POS_REFRESH | SQL_POS_UPDATE | SQL_POS_DELETE | SQL_POS_ADD}},
      {SQL_ASYNC_MODE, "ASYNC_MODE", SQLUINTEGER{SQL_AM_NONE}},
      {SQL_BATCH_SUPPORT, "BATCH_SUPPORT", SQLUINTEGER{SQL_BS_SELECT_EXPLICIT | SQL_BS_ROW_COUNT_EXPLICIT}},
      {SQL_BATCH_ROW_COUNT, "BATCH_ROW_COUNT", SQLUINTEGER{0}},
      {SQL_PARAM_ARRAY_ROW_COUNTS, "PARAM_ARRAY_ROW_COUNTS", SQLUINTEGER{SQL_PARC_NO_BATCH}},
      {SQL_PARAM_ARRAY_SELECTS, "PARAM_ARRAY_SELECTS", SQLUINTEGER{SQL_PAS_NO_SELECT}},
      {SQL_CONVERT_FUNCTIONS, "CONVERT_FUNCTIONS", SQLUINTEGER{SQL_FN_CVT_CAST}},
  };
  // Every row is checked even after a failure, because EXPECT_EQ does not stop the loop.
  for (const expected_answer& c : cases) {
    // Puts the row's label on any failure raised inside this iteration, so a mismatch names its
    // information type.
    SCOPED_TRACE(c.name);
    // get_if returns null unless the variant holds that alternative, so exactly one of the three
    // branches runs for each row.
    if (const auto* s = std::get_if<std::string>(&c.value)) {
      EXPECT_EQ(text(c.type), *s);
    } else if (const auto* n = std::get_if<SQLUSMALLINT>(&c.value)) {
      EXPECT_EQ(u16(c.type), *n);
    } else {
      // Only SQLUINTEGER is left at this point, so std::get cannot throw here.
      EXPECT_EQ(u32(c.type), std::get<SQLUINTEGER>(c.value));
    }
  }
}

// The log names the driver by the version SQL_DRIVER_VER reports.
TEST_F(DriverInfo, TheLogShowsTheSameDriverVersion) {
  // The process id keeps concurrent runs from sharing a log file. Removing the file first stops a
  // stale log with the same name from satisfying the search.
  const std::string log = ::testing::TempDir() + "corrimar-version-" + std::to_string(getpid()) + ".log";
  std::remove(log.c_str());
  // A separate connection is used, so the logging options apply only to it and not to the
  // fixture's dbc.
  SQLHDBC logged = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &logged), SQL_SUCCESS);
  // The logging keywords are appended to the fixture's connection string for the trusted role,
  // with the log path chosen above.
  std::string in = fixture_connection_string(fixture_role::trust(), "LoggingEnabled=yes;LogFileName=" + log + ";");
  // A failed connect stops the test and prints the connection's diagnostics, since nothing after
  // it can work without the log.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(logged, nullptr, sql(in), SQL_NTS, nullptr, 0, nullptr,
                                             SQL_DRIVER_NOPROMPT)))
      << diag_summary(SQL_HANDLE_DBC, logged);
  // The connection is closed and freed before the file is read, so the read comes after everything
  // this connection does.
  SQLDisconnect(logged);
  SQLFreeHandle(SQL_HANDLE_DBC, logged);
  std::ifstream file(log);
  std::stringstream lines;
  lines << file.rdbuf();
  // The log is deleted right after it is read, before any assertion can end the test early.
  std::remove(log.c_str());
  const std::string version = odbc_form_of_project_version();
  const std::string mark = "driver version '";
  // Finds the first "driver version '" in the log. A later line with the same mark is never looked
  // at.
  const std::size_t at = lines.str().find(mark);
  // If the mark is missing, the first 2000 characters of the log are shown to help find what was
  // logged instead.
  ASSERT_NE(at, std::string::npos) << lines.str().substr(0, 2000);
  // The closing quote is compared as well, so a longer version that merely starts with the
  // expected one still fails. With "01.04.0012" the 11 characters after the mark must be
  // "01.04.0012'".
  EXPECT_EQ(lines.str().substr(at + mark.size(), version.size() + 1), version + "'");
  // Ties the log to the SQLGetInfo answer: both must equal the form derived from the project
  // version.
  EXPECT_EQ(text(SQL_DRIVER_VER), version);
}

// ODBC's "##.##.####" form of the server's version, then the server's own text.
TEST_F(DriverInfo, DbmsVersionIsTheServersVersionInOdbcForm) {
  // server_version_num is an integer such as 160004 or 90624. server_version is the server's free
  // text, such as "16.4".
  const int number = std::stoi(scalar("SELECT current_setting('server_version_num')"));
  const std::string server_text = scalar("SELECT current_setting('server_version')");
  // 160004 / 10000 = 16 and 90624 / 10000 = 9.
  const int major = number / 10000;
  // From version 10 on the second number is the minor release; before, it was part of the major.
  const int minor = major >= 10 ? number % 100 : number / 100 % 100;
  // For 160004 this gives minor 4 and release 0, so "16.04.0000". For 90624 it gives minor 906 %
  // 100 = 6 and release 24, so "09.06.0024".
  const int release = major >= 10 ? 0 : number % 100;
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%02d.%02d.%04d", major, minor, release);
  const std::string answer = text(SQL_DBMS_VER);
  // Only the first ten characters, the fixed "##.##.####" part, are compared here. What may follow
  // is checked below.
  EXPECT_EQ(answer.substr(0, 10), numbers);
  // Rebuilds the plain dotted version from the numbers, "16.4" or "9.6.24". When the server's text
  // is exactly that, the answer must be the ODBC form alone. Otherwise it must be the ODBC form, a
  // space, and the server's text.
  const std::string plain = major >= 10 ? std::to_string(major) + "." + std::to_string(minor)
                                        : std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release);
  EXPECT_EQ(answer, server_text == plain ? std::string(numbers) : std::string(numbers) + " " + server_text);
}

// Says which fixture getter reads an information type in the sweep below.
enum class width { text, u16, u32 };

// Every information type ODBC defines for drivers, with the width ODBC gives its answer.
TEST_F(DriverInfo, EveryInformationTypeIsAnsweredInItsWidth) {
  // The list is grouped by width, and the group decides which getter is called.
  // SQL_OJ_CAPABILITIES appears twice, once under its ODBC 3 number and once under 65003.
  const std::vector<std::pair<SQLUSMALLINT, width>> types = {
      {SQL_ACCESSIBLE_PROCEDURES, width::text}, {SQL_ACCESSIBLE_TABLES, width::text},
      {SQL_CATALOG_NAME, width::text}, {SQL_CATALOG_NAME_SEPARATOR, width::text},
      {SQL_CATALOG_TERM, width::text}, {SQL_COLLATION_SEQ, width::text},
      {SQL_COLUMN_ALIAS, width::text}, {SQL_DATA_SOURCE_NAME, width::text},
      {SQL_DATA_SOURCE_READ_ONLY, width::text}, {SQL_DATABASE_NAME, width::text},
      {SQL_DBMS_NAME, width::text}, {SQL_DBMS_VER, width::text},
      {SQL_DESCRIBE_PARAMETER, width::text}, {SQL_DRIVER_NAME, width::text},
      {SQL_DRIVER_ODBC_VER, width::text}, {SQL_DRIVER_VER, width::text},
      {SQL_EXPRESSIONS_IN_ORDERBY, width::text}, {SQL_IDENTIFIER_QUOTE_CHAR, width::text},
      {SQL_INTEGRITY, width::text}, {SQL_KEYWORDS, width::text},
      {SQL_LIKE_ESCAPE_CLAUSE, width::text}, {SQL_MAX_ROW_SIZE_INCLUDES_LONG, width::text},
      {SQL_MULT_RESULT_SETS, width::text}, {SQL_MULTIPLE_ACTIVE_TXN, width::text},
      {SQL_NEED_LONG_DATA_LEN, width::text}, {SQL_ORDER_BY_COLUMNS_IN_SELECT, width::text},
      {SQL_OUTER_JOINS, width::text}, {SQL_PROCEDURE_TERM, width::text},
      {SQL_PROCEDURES, width::text}, {SQL_ROW_UPDATES, width::text},
      {SQL_SCHEMA_TERM, width::text}, {SQL_SEARCH_PATTERN_ESCAPE, width::text},
      {SQL_SERVER_NAME, width::text}, {SQL_SPECIAL_CHARACTERS, width::text},
      {SQL_TABLE_TERM, width::text}, {SQL_USER_NAME, width::text},
      {SQL_XOPEN_CLI_YEAR, width::text},

      {SQL_ACTIVE_ENVIRONMENTS, width::u16}, {SQL_CATALOG_LOCATION, width::u16},
      {SQL_CONCAT_NULL_BEHAVIOR, width::u16}, {SQL_CORRELATION_NAME, width::u16},
      {SQL_CURSOR_COMMIT_BEHAVIOR, width::u16}, {SQL_CURSOR_ROLLBACK_BEHAVIOR, width::u16},
      {SQL_FILE_USAGE, width::u16}, {SQL_GROUP_BY, width::u16}, {SQL_IDENTIFIER_CASE, width::u16},
      {SQL_MAX_CATALOG_NAME_LEN, width::u16}, {SQL_MAX_COLUMN_NAME_LEN, width::u16},
      {SQL_MAX_COLUMNS_IN_GROUP_BY, width::u16}, {SQL_MAX_COLUMNS_IN_INDEX, width::u16},
      {SQL_MAX_COLUMNS_IN_ORDER_BY, width::u16}, {SQL_MAX_COLUMNS_IN_SELECT, width::u16},
      {SQL_MAX_COLUMNS_IN_TABLE, width::u16}, {SQL_MAX_CONCURRENT_ACTIVITIES, width::u16},
      {SQL_MAX_CURSOR_NAME_LEN, width::u16}, {SQL_MAX_DRIVER_CONNECTIONS, width::u16},
      {SQL_MAX_IDENTIFIER_LEN, width::u16}, {SQL_MAX_PROCEDURE_NAME_LEN, width::u16},
      {SQL_MAX_SCHEMA_NAME_LEN, width::u16}, {SQL_MAX_TABLE_NAME_LEN, width::u16},
      {SQL_MAX_TABLES_IN_SELECT, width::u16}, {SQL_MAX_USER_NAME_LEN, width::u16},
      {SQL_NON_NULLABLE_COLUMNS, width::u16}, {SQL_NULL_COLLATION, width::u16},
      {SQL_QUOTED_IDENTIFIER_CASE, width::u16}, {SQL_TXN_CAPABLE, width::u16},
      {SQL_ODBC_API_CONFORMANCE, width::u16}, {SQL_ODBC_SAG_CLI_CONFORMANCE, width::u16},
      {SQL_ODBC_SQL_CONFORMANCE, width::u16},

      {SQL_AGGREGATE_FUNCTIONS, width::u32}, {SQL_ALTER_DOMAIN, width::u32},
      {SQL_ALTER_TABLE, width::u32}, {SQL_ASYNC_DBC_FUNCTIONS, width::u32},
      {SQL_ASYNC_MODE, width::u32}, {SQL_ASYNC_NOTIFICATION, width::u32},
      {SQL_BATCH_ROW_COUNT, width::u32}, {SQL_BATCH_SUPPORT, width::u32},
      {SQL_BOOKMARK_PERSISTENCE, width::u32}, {SQL_CATALOG_USAGE, width::u32},
      {SQL_CONVERT_BIGINT, width::u32}, {SQL_CONVERT_BINARY, width::u32}, {SQL_CONVERT_BIT, width::u32},
      {SQL_CONVERT_CHAR, width::u32}, {SQL_CONVERT_DATE, width::u32}, {SQL_CONVERT_DECIMAL, width::u32},
      {SQL_CONVERT_DOUBLE, width::u32}, {SQL_CONVERT_FLOAT, width::u32}, {SQL_CONVERT_GUID, width::u32},
      {SQL_CONVERT_INTEGER, width::u32}, {SQL_CONVERT_INTERVAL_DAY_TIME, width::u32},
      {SQL_CONVERT_INTERVAL_YEAR_MONTH, width::u32}, {SQL_CONVERT_LONGVARBINARY, width::u32},
      {SQL_CONVERT_LONGVARCHAR, width::u32}, {SQL_CONVERT_NUMERIC, width::u32},
      {SQL_CONVERT_REAL, width::u32}, {SQL_CONVERT_SMALLINT, width::u32}, {SQL_CONVERT_TIME, width::u32},
      {SQL_CONVERT_TIMESTAMP, width::u32}, {SQL_CONVERT_TINYINT, width::u32},
      {SQL_CONVERT_VARBINARY, width::u32}, {SQL_CONVERT_VARCHAR, width::u32},
      {SQL_CONVERT_WCHAR, width::u32}, {SQL_CONVERT_WLONGVARCHAR, width::u32},
      {SQL_CONVERT_WVARCHAR, width::u32}, {SQL_CONVERT_FUNCTIONS, width::u32},
      {SQL_CREATE_ASSERTION, width::u32}, {SQL_CREATE_CHARACTER_SET, width::u32},
      {SQL_CREATE_COLLATION, width::u32}, {SQL_CREATE_DOMAIN, width::u32},
      {SQL_CREATE_SCHEMA, width::u32}, {SQL_CREATE_TABLE, width::u32},
      {SQL_CREATE_TRANSLATION, width::u32}, {SQL_CREATE_VIEW, width::u32},
      {SQL_CURSOR_SENSITIVITY, width::u32}, {SQL_DATETIME_LITERALS, width::u32},
      {SQL_DDL_INDEX, width::u32}, {SQL_DEFAULT_TXN_ISOLATION, width::u32},
      {SQL_DRIVER_AWARE_POOLING_SUPPORTED, width::u32}, {SQL_DROP_ASSERTION, width::u32},
      {SQL_DROP_CHARACTER_SET, width::u32}, {SQL_DROP_COLLATION, width::u32},
      {SQL_DROP_DOMAIN, width::u32}, {SQL_DROP_SCHEMA, width::u32}, {SQL_DROP_TABLE, width::u32},
      {SQL_DROP_TRANSLATION, width::u32}, {SQL_DROP_VIEW, width::u32},
      {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, width::u32}, {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, width::u32},
      {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, width::u32}, {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, width::u32},
      {SQL_GETDATA_EXTENSIONS, width::u32}, {SQL_INDEX_KEYWORDS, width::u32},
      {SQL_INFO_SCHEMA_VIEWS, width::u32}, {SQL_INSERT_STATEMENT, width::u32},
      {SQL_KEYSET_CURSOR_ATTRIBUTES1, width::u32}, {SQL_KEYSET_CURSOR_ATTRIBUTES2, width::u32},
      {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, width::u32}, {SQL_MAX_BINARY_LITERAL_LEN, width::u32},
      {SQL_MAX_CHAR_LITERAL_LEN, width::u32}, {SQL_MAX_INDEX_SIZE, width::u32},
      {SQL_MAX_ROW_SIZE, width::u32}, {SQL_MAX_STATEMENT_LEN, width::u32},
      {SQL_NUMERIC_FUNCTIONS, width::u32}, {SQL_ODBC_INTERFACE_CONFORMANCE, width::u32},
      {SQL_OJ_CAPABILITIES, width::u32}, {65003, width::u32},  // the ODBC 2 number of the same
      {SQL_PARAM_ARRAY_ROW_COUNTS, width::u32}, {SQL_PARAM_ARRAY_SELECTS, width::u32},
      {SQL_SCHEMA_USAGE, width::u32}, {SQL_SCROLL_OPTIONS, width::u32},
      {SQL_SQL_CONFORMANCE, width::u32}, {SQL_SQL92_DATETIME_FUNCTIONS, width::u32},
      {SQL_SQL92_FOREIGN_KEY_DELETE_RULE, width::u32}, {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, width::u32},
      {SQL_SQL92_GRANT, width::u32}, {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, width::u32},
      {SQL_SQL92_PREDICATES, width::u32}, {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, width::u32},
      {SQL_SQL92_REVOKE, width::u32}, {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, width::u32},
      {SQL_SQL92_STRING_FUNCTIONS, width::u32}, {SQL_SQL92_VALUE_EXPRESSIONS, width::u32},
      {SQL_STANDARD_CLI_CONFORMANCE, width::u32}, {SQL_STATIC_CURSOR_ATTRIBUTES1, width::u32},
      {SQL_STATIC_CURSOR_ATTRIBUTES2, width::u32}, {SQL_STRING_FUNCTIONS, width::u32},
      {SQL_SUBQUERIES, width::u32}, {SQL_SYSTEM_FUNCTIONS, width::u32},
      {SQL_TIMEDATE_ADD_INTERVALS, width::u32}, {SQL_TIMEDATE_DIFF_INTERVALS, width::u32},
      {SQL_TIMEDATE_FUNCTIONS, width::u32}, {SQL_TXN_ISOLATION_OPTION, width::u32}, {SQL_UNION, width::u32},
      {SQL_FETCH_DIRECTION, width::u32}, {SQL_LOCK_TYPES, width::u32},
      {SQL_POS_OPERATIONS, width::u32}, {SQL_POSITIONED_STATEMENTS, width::u32},
      {SQL_SCROLL_CONCURRENCY, width::u32}, {SQL_STATIC_SENSITIVITY, width::u32},
  };
  // For u16 and u32 the answer is fetched and thrown away. Whatever u16() and u32() check on their
  // own is all that is tested for those types.
  for (const auto& [type, w] : types) {
    SCOPED_TRACE("information type " + std::to_string(type));
    switch (w) {
      case width::text: {
        // Terminated, and the length says where.
        const std::string answer = text(type);
        // Any lowercase 'x' in a text answer fails this check. It therefore holds only while no
        // information type's real answer contains one.
        EXPECT_EQ(answer.find('x'), std::string::npos) << answer;
        break;
      }
      case width::u16: u16(type); break;
      case width::u32: u32(type); break;
    }
  }
  // The ODBC 2 number of SQL_OJ_CAPABILITIES gives the same answer.
  EXPECT_EQ(u32(65003), u32(SQL_OJ_CAPABILITIES));
}

// Four numbers the driver does not define must each fail with SQL_ERROR and SQLSTATE HY096,
// leaving the caller's buffer as it was.
TEST_F(DriverInfo, UnknownInformationTypesAreOutOfRange) {
  for (const SQLUSMALLINT type : {SQLUSMALLINT{1024}, SQLUSMALLINT{1029}, SQLUSMALLINT{9999}, SQLUSMALLINT{65000}}) {
    SCOPED_TRACE(type);
    // The buffer is seeded with known text, so any write made before the error is reported shows
    // up in the final comparison.
    char buffer[64] = "untouched";
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetInfo(dbc, type, buffer, sizeof buffer, &length), SQL_ERROR);
    const auto records = all_diags(SQL_HANDLE_DBC, dbc);
    // ASSERT ends the test when no diagnostic record exists, so records[0] is never read from an
    // empty vector.
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].sqlstate, "HY096");
    EXPECT_STREQ(buffer, "untouched");
  }
}

// --- copy-out of text answers ---------------------------------------------------------------

struct copy_case {
  // Label shown by SCOPED_TRACE for the case.
  const char* name;
  // Chooses SQLGetInfoW over SQLGetInfo.
  bool wide;
  SQLUSMALLINT type;
  // For wide calls 22 bytes is room for 11 two-byte units, the terminator included.
  SQLSMALLINT buffer_length;  // bytes in both forms
  // Expected return code: SQL_SUCCESS_WITH_INFO whenever the answer had to be cut.
  SQLRETURN rc;
  // For wide calls this is compared after the loop below has narrowed each unit to one char.
  std::string text;  // what the buffer holds afterwards (ASCII)
  // The full length of the answer in bytes, not what was copied. For the narrow call it counts
  // characters; for the wide call it is twice that.
  SQLSMALLINT length;
};

// Covers the whole answer, a cut that leaves no room for the terminator, and empty answers, in
// both the narrow and the wide form.
TEST_F(DriverInfo, TextAnswersAreTerminatedAndCutByTheCopyOutRules) {
  // The full keyword list is read first. The cut cases take their expected prefix and length from
  // it instead of hard-coding the list.
  const std::string keywords = text(SQL_KEYWORDS);
  const auto keywords_length = static_cast<SQLSMALLINT>(keywords.size());
  // Worked numbers: "PostgreSQL" has 10 characters. 11 narrow bytes hold it and its terminator; 10
  // hold "PostgreSQ" plus the terminator, with length still 10. Wide "schema" in 8 bytes is 4
  // units, which gives "sch" and a terminator with length 12. One narrow byte holds only the
  // terminator.
  const std::vector<copy_case> cases = {
      {"narrow, room for all", false, SQL_DBMS_NAME, 11, SQL_SUCCESS, "PostgreSQL", 10},
      {"narrow, no room for the terminator", false, SQL_DBMS_NAME, 10, SQL_SUCCESS_WITH_INFO, "PostgreSQ", 10},
      {"narrow, one byte", false, SQL_IDENTIFIER_QUOTE_CHAR, 1, SQL_SUCCESS_WITH_INFO, "", 1},
      {"narrow, keywords cut", false, SQL_KEYWORDS, 10, SQL_SUCCESS_WITH_INFO, keywords.substr(0, 9), keywords_length},
      {"narrow, empty answer", false, SQL_CATALOG_TERM, 8, SQL_SUCCESS, "", 0},
      {"wide, room for all", true, SQL_DBMS_NAME, 22, SQL_SUCCESS, "PostgreSQL", 20},
      {"wide, no room for the terminator", true, SQL_DBMS_NAME, 20, SQL_SUCCESS_WITH_INFO, "PostgreSQ", 20},
      {"wide, four units", true, SQL_SCHEMA_TERM, 8, SQL_SUCCESS_WITH_INFO, "sch", 12},
      {"wide, keywords cut", true, SQL_KEYWORDS, 20, SQL_SUCCESS_WITH_INFO, keywords.substr(0, 9),
       static_cast<SQLSMALLINT>(2 * keywords_length)},
      {"wide, empty answer", true, SQL_CATALOG_NAME_SEPARATOR, 8, SQL_SUCCESS, "", 0},
  };
  for (const copy_case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char buffer[64];
    // The fill marks every byte the call does not write, so a byte just past buffer_length must
    // still read 'x'.
    std::memset(buffer, 'x', sizeof buffer);
    SQLSMALLINT length = -1;
    // The same buffer and byte count go to either form. For the wide call, buffer_length is bytes,
    // not characters.
    const SQLRETURN rc = c.wide ? SQLGetInfoW(dbc, c.type, buffer, c.buffer_length, &length)
                                : SQLGetInfo(dbc, c.type, buffer, c.buffer_length, &length);
    EXPECT_EQ(rc, c.rc) << dbc_diags();
    EXPECT_EQ(length, c.length);
    // Any cut must leave SQLSTATE 01004 as the first diagnostic record on the connection.
    if (rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(all_diags(SQL_HANDLE_DBC, dbc).at(0).sqlstate, "01004");
    }
    std::string got;
    if (c.wide) {
      std::size_t i = 0;
      // Reads two-byte units up to the first all-zero unit and keeps the first byte of each as the
      // character. The expected texts are ASCII, so this is the character on a little-endian host.
      for (; buffer[2 * i] != 0 || buffer[2 * i + 1] != 0; ++i) got += static_cast<char>(buffer[2 * i]);
      // The characters plus their terminator must fit in the buffer. For "sch" that is 2 * (3 + 1)
      // = 8, which is no more than 8.
      EXPECT_LE(2 * (i + 1), static_cast<std::size_t>(c.buffer_length));
      // Only the first byte past the given length is checked, not every byte of the fill.
      EXPECT_EQ(buffer[c.buffer_length], 'x') << "written past the buffer";
    } else {
      // Copies up to the first zero byte, the terminator the driver must have written.
      got = reinterpret_cast<char*>(buffer);
      EXPECT_EQ(buffer[c.buffer_length], 'x') << "written past the buffer";
    }
    EXPECT_EQ(got, c.text);
  }
  // Without a buffer only the length is told, in bytes for both forms.
  SQLSMALLINT length = -1;
  // With a null buffer and length 0 nothing is cut, so the call returns SQL_SUCCESS rather than
  // SQL_SUCCESS_WITH_INFO.
  EXPECT_EQ(SQLGetInfo(dbc, SQL_KEYWORDS, nullptr, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, keywords_length);
  EXPECT_EQ(SQLGetInfoW(dbc, SQL_KEYWORDS, nullptr, 0, &length), SQL_SUCCESS);
  // The wide form reports twice the narrow length, because the length is counted in bytes.
  EXPECT_EQ(length, 2 * keywords_length);
}

// --- SQLGetFunctions ------------------------------------------------------------------------

// The ODBC functions by name and SQL_API_ number.
const std::map<std::string, SQLUSMALLINT>& odbc_functions() {
  // Built once, on first call, and shared by every caller. SQLColAttribute and SQLColAttributes
  // both map to 6, so an export of either name counts as the same function.
  static const std::map<std::string, SQLUSMALLINT> names = {
      {"SQLAllocConnect", 1}, {"SQLAllocEnv", 2}, {"SQLAllocStmt", 3}, {"SQLBindCol", 4},
      {"SQLCancel", 5}, {"SQLColAttribute", 6}, {"SQLColAttributes", 6}, {"SQLConnect", 7},
      {"SQLDescribeCol", 8}, {"SQLDisconnect", 9}, {"SQLError", 10}, {"SQLExecDirect", 11},
      {"SQLExecute", 12}, {"SQLFetch", 13}, {"SQLFreeConnect", 14}, {"SQLFreeEnv", 15},
      {"SQLFreeStmt", 16}, {"SQLGetCursorName", 17}, {"SQLNumResultCols", 18}, {"SQLPrepare", 19},
      {"SQLRowCount", 20}, {"SQLSetCursorName", 21}, {"SQLSetParam", 22}, {"SQLTransact", 23},
      {"SQLBulkOperations", 24}, {"SQLColumns", 40}, {"SQLDriverConnect", 41},
      {"SQLGetConnectOption", 42}, {"SQLGetData", 43}, {"SQLGetFunctions", 44}, {"SQLGetInfo", 45},
      {"SQLGetStmtOption", 46}, {"SQLGetTypeInfo", 47}, {"SQLParamData", 48}, {"SQLPutData", 49},
      {"SQLSetConnectOption", 50}, {"SQLSetStmtOption", 51}, {"SQLSpecialColumns", 52},
      {"SQLStatistics", 53}, {"SQLTables", 54}, {"SQLBrowseConnect", 55}, {"SQLColumnPrivileges", 56},
      {"SQLDataSources", 57}, {"SQLDescribeParam", 58}, {"SQLExtendedFetch", 59}, {"SQLForeignKeys", 60},
      {"SQLMoreResults", 61}, {"SQLNativeSql", 62}, {"SQLNumParams", 63}, {"SQLParamOptions", 64},
      {"SQLPrimaryKeys", 65}, {"SQLProcedureColumns", 66}, {"SQLProcedures", 67}, {"SQLSetPos", 68},
      {"SQLSetScrollOptions", 69}, {"SQLTablePrivileges", 70}, {"SQLDrivers", 71},
      {"SQLBindParameter", 72}, {"SQLAllocHandleStd", 73}, {"SQLAllocHandle", 1001},
      {"SQLBindParam", 1002}, {"SQLCloseCursor", 1003}, {"SQLCopyDesc", 1004}, {"SQLEndTran", 1005},
      {"SQLFreeHandle", 1006}, {"SQLGetConnectAttr", 1007}, {"SQLGetDescField", 1008},
      {"SQLGetDescRec", 1009}, {"SQLGetDiagField", 1010}, {"SQLGetDiagRec", 1011},
      {"SQLGetEnvAttr", 1012}, {"SQLGetStmtAttr", 1014}, {"SQLSetConnectAttr", 1016},
      {"SQLSetDescField", 1017}, {"SQLSetDescRec", 1018}, {"SQLSetEnvAttr", 1019},
      {"SQLSetStmtAttr", 1020}, {"SQLFetchScroll", 1021}, {"SQLCancelHandle", 1022},
  };
  return names;
}

// The driver's exports that are no ODBC functions: helpers for the set-up tools.
const std::set<std::string> own_exports = {"SQLConnectWide", "SQLDriverConnectWide", "SQLExecDirectWide"};

// The SQL_API_ numbers of the ODBC functions the driver library exports, read with nm. A
// function's wide form counts as the function.
std::set<SQLUSMALLINT> exported_functions(const std::string& library) {
  // Each line of "nm -D --defined-only" reads as address, symbol kind, name. Only names that start
  // with "SQL" are considered.
  std::set<SQLUSMALLINT> out;
  // The quotes keep a library path with spaces as one argument to nm.
  const std::string command = "nm -D --defined-only '" + library + "'";
  // pclose is the deleter, so the pipe is closed on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  // A command that cannot be started yields an empty set. The caller's ASSERT_FALSE on emptiness
  // then stops the test.
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char line[512];
  int symbols = 0;
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::istringstream fields(line);
    std::string address, kind, name;
    // Lines without three fields are skipped, and rfind(..., 0) acts as a prefix test for "SQL".
    if (!(fields >> address >> kind >> name) || name.rfind("SQL", 0) != 0) continue;
    // Every SQL-prefixed name is counted, including the driver's own helpers and unknown names.
    // The count only guards against nm listing almost nothing.
    ++symbols;
    if (own_exports.count(name) != 0) continue;
    auto found = odbc_functions().find(name);
    // A name not in the table that ends in 'W' is tried without it: "SQLGetInfoW" becomes
    // "SQLGetInfo", which maps to 45.
    if (found == odbc_functions().end() && name.back() == 'W')
      found = odbc_functions().find(name.substr(0, name.size() - 1));
    if (found == odbc_functions().end()) {
      // An unknown name fails the test but the scan goes on, so every unknown export is reported
      // in one run.
      ADD_FAILURE() << name << " is exported but is no ODBC function this test knows";
      continue;
    }
    // A set is used, so the narrow and wide forms of one function leave a single number.
    out.insert(found->second);
  }
  EXPECT_GT(symbols, 50) << "nm listed too few symbols of " << library;
  return out;
}

using get_functions_fn = SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLUSMALLINT*);

// The driver's own SQLGetFunctions and connection handle, beneath the driver manager.
struct driver_side {
  // The driver's own SQLGetFunctions, called directly so the answer is the driver's and not the
  // driver manager's.
  get_functions_fn get_functions = nullptr;
  // The driver's connection handle that matches the driver manager's dbc; the driver's entry
  // points need this handle.
  SQLHDBC handle = nullptr;
};

// On failure the returned struct keeps its null members, which the caller's ASSERT_NE checks
// catch.
driver_side driver_beneath(SQLHDBC dbc) {
  driver_side d;
  // RTLD_NOLOAD returns a handle only if the library is already loaded, so no second copy is
  // loaded and the symbol comes from the copy in use.
  void* library = dlopen(fixture_env::driver().c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(library, nullptr) << "the driver manager has not loaded " << fixture_env::driver();
  if (library == nullptr) return d;
  d.get_functions = reinterpret_cast<get_functions_fn>(dlsym(library, "SQLGetFunctions"));
  dlclose(library);  // the driver manager's reference keeps it loaded
  // SQL_DRIVER_HDBC asks for the driver-level handle behind dbc. The size given is that of a
  // handle, and no length is wanted.
  EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_HDBC, &d.handle, sizeof d.handle, nullptr), SQL_SUCCESS);
  return d;
}

TEST_F(DriverInfo, FunctionsReportedAreExactlyTheFunctionsExported) {
  // The exported symbols are the reference: what the driver reports must match them exactly.
  const std::set<SQLUSMALLINT> exported = exported_functions(fixture_env::driver());
  ASSERT_FALSE(exported.empty());
  const driver_side driver = driver_beneath(dbc);
  ASSERT_NE(driver.get_functions, nullptr);
  ASSERT_NE(driver.handle, nullptr);

  // The ODBC 3 bitmap: a bit for each exported function and for nothing else.
  std::vector<SQLUSMALLINT> bitmap(SQL_API_ODBC3_ALL_FUNCTIONS_SIZE + 1, 0xABCD);
  // ODBC 3 answers fill SQL_API_ODBC3_ALL_FUNCTIONS_SIZE 16-bit words. The extra word at the end
  // is a sentinel.
  ASSERT_EQ(driver.get_functions(driver.handle, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap.data()), SQL_SUCCESS);
  EXPECT_EQ(bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE], 0xABCD) << "written past the 250 words";
  // SQL_FUNC_EXISTS reads bit id % 16 of word id / 16. For SQLFetchScroll, id 1021, that is word
  // 63, bit 13.
  for (int id = 0; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id) {
    const bool reported = SQL_FUNC_EXISTS(bitmap.data(), id) == SQL_TRUE;
    // The check runs both ways: a reported function must be exported, and an exported one must be
    // reported.
    EXPECT_EQ(reported, exported.count(static_cast<SQLUSMALLINT>(id)) != 0) << "function " << id;
  }
  // The ODBC 2 array: one flag for each of the first 100 numbers.
  std::vector<SQLUSMALLINT> flags(101, 0xABCD);
  // The ODBC 2 form fills 100 flags, one for each number below 100, so numbers from 1001 up are
  // not in it.
  ASSERT_EQ(driver.get_functions(driver.handle, SQL_API_ALL_FUNCTIONS, flags.data()), SQL_SUCCESS);
  EXPECT_EQ(flags[100], 0xABCD) << "written past the 100 flags";
  for (int id = 0; id < 100; ++id)
    EXPECT_EQ(flags[static_cast<std::size_t>(id)], exported.count(static_cast<SQLUSMALLINT>(id)) != 0 ? SQL_TRUE : SQL_FALSE)
        << "function " << id;
  // One function at a time.
  for (const auto& [name, id] : odbc_functions()) {
    // Seeded with 99, which is neither SQL_TRUE nor SQL_FALSE, so a call that writes nothing fails
    // the check.
    SQLUSMALLINT supported = 99;
    // Both SQLColAttribute and SQLColAttributes ask about 6 and so must get the same answer.
    ASSERT_EQ(driver.get_functions(driver.handle, id, &supported), SQL_SUCCESS);
    EXPECT_EQ(supported, exported.count(id) != 0 ? SQL_TRUE : SQL_FALSE) << name;
  }
}

// What applications see through the driver manager: the functions the driver lacks are not
// offered.
TEST_F(DriverInfo, DriverManagerOffersNoFunctionTheDriverLacks) {
  // Through the driver manager, functions the driver exports report SQL_TRUE. SQLBrowseConnect is
  // the case that must report SQL_FALSE.
  const std::vector<std::pair<SQLUSMALLINT, SQLUSMALLINT>> cases = {
      {SQL_API_SQLGETINFO, SQL_TRUE},         {SQL_API_SQLGETFUNCTIONS, SQL_TRUE},
      {SQL_API_SQLMORERESULTS, SQL_TRUE},     {SQL_API_SQLDESCRIBEPARAM, SQL_TRUE},
      {SQL_API_SQLFETCHSCROLL, SQL_TRUE},     {SQL_API_SQLTABLES, SQL_TRUE},
      {SQL_API_SQLCOLUMNS, SQL_TRUE},         {SQL_API_SQLGETTYPEINFO, SQL_TRUE},
      {SQL_API_SQLSETPOS, SQL_TRUE},          {SQL_API_SQLBULKOPERATIONS, SQL_TRUE},
      {SQL_API_SQLBROWSECONNECT, SQL_FALSE},  {SQL_API_SQLPRIMARYKEYS, SQL_TRUE},
  };
  for (const auto& [id, expected] : cases) {
    // 99 again marks an output the call never wrote.
    SQLUSMALLINT supported = 99;
    ASSERT_EQ(SQLGetFunctions(dbc, id, &supported), SQL_SUCCESS) << dbc_diags();
    EXPECT_EQ(supported, expected) << "function " << id;
  }
}

}  // namespace
