// The answers of SQLGetInfo about SQL, held against the server: for every bit of a bitmask
// answer that a sample exists for, the sample runs exactly when the bit is claimed, and every
// claimed bit has a sample. Each sample runs in a transaction that is rolled back.
#include "info_fixture.h"

namespace {

// One statement tied to a single bit of a bitmask answer. check expects the statement to run
// exactly when the driver claims that bit. A zero bit adds nothing to coverage, and because
// (claimed & 0) is always zero, that sample would have to fail.
struct bit_sample {
  // check ORs this value into its covered set before the sample runs, so the bit counts as having
  // a sample whether or not the statement succeeds.
  SQLUINTEGER bit;
  // Passed to exec as it stands, including ODBC escapes such as {fn ...}, {oj ...}, {d ...} and
  // {escape ...}. Some samples hold several statements separated by semicolons when an object must
  // exist before the tested clause.
  std::string statement;
  // Compared as text read through SQL_C_CHAR, so booleans are expected as "1" or "0" and SQL NULL
  // as "<null>", the form try_sample writes.
  std::string expected;  // the first value of its result; empty: only that it runs
};

// All samples for one SQLGetInfo type, checked as a group so that both directions of the claim are
// tested: every sample must match its bit, and every claimed bit must have a sample.
struct bitmask_case {
  // Passed to u32 to read the claimed mask; it must be a type whose answer is a 32-bit mask.
  SQLUSMALLINT type;
  // Used only as the SCOPED_TRACE label, so failures name the info type.
  const char* name;
  // An empty string skips setup. Each sample is rolled back, so the objects made here are
  // re-created for every sample. A failing setup makes the sample count as not run, which check
  // reports if the bit is claimed.
  std::string setup;  // run before each sample
  // Each sample runs in its own rolled-back transaction, so one sample can drop or alter what the
  // next one needs without affecting it.
  std::vector<bit_sample> samples;
};

// Gives every test one connection with autocommit off and a helper that runs a statement and
// undoes it. Tests either feed bitmask_case tables to check or call try_sample directly.
class DriverInfoSql : public info_test {
 protected:
  // Runs the base fixture first so the connection exists before autocommit is changed.
  void SetUp() override {
    info_test::SetUp();
    // When the base fixture marks the test skipped, no connection setting is touched.
    if (IsSkipped()) return;
    // With autocommit off, setup and statement share one transaction that try_sample's SQLEndTran
    // can roll back. Under autocommit each CREATE TEMP TABLE would persist, and the next sample's
    // setup would fail on the existing name.
    set_autocommit(false);
  }

  // Runs setup and statement in a transaction that is then rolled back. Returns whether the
  // statement succeeded; *value gets the first value of its result, *why its diagnostics.
  bool try_sample(const std::string& setup, const std::string& statement, std::string* value, std::string* why) {
    // An empty setup counts as success. Otherwise runs reports success and fills why on failure;
    // in that case the statement is never tried, so the sample reads as not run.
    bool ok = setup.empty() || runs(setup, why);
    // The prefix tells a setup failure apart from a failure of the sampled statement in check's
    // message.
    if (!ok) *why = "setup failed: " + *why;
    // The rollback below runs whether or not this block does, so a failed setup is still undone.
    if (ok) {
      // A fresh statement handle per sample, freed below, so no cursor or result from an earlier
      // sample is still open.
      SQLHSTMT s = new_stmt();
      // SQL_SUCCEEDED accepts SQL_SUCCESS_WITH_INFO as well. why is overwritten with this handle's
      // diagnostics right after, on success too, because they are lost once the handle is freed.
      ok = SQL_SUCCEEDED(exec(s, statement));
      *why = diags(s);
      // Starts at zero so a failed SQLNumResultCols leaves no column count. Statements without a
      // result set, such as CREATE or INSERT, also report zero, which leaves value untouched.
      SQLSMALLINT columns = 0;
      // Only the first column of the first row is read. Both calls must return exactly
      // SQL_SUCCESS, so an empty result or a fetch with warnings leaves value as the caller passed
      // it. Every caller here passes it empty.
      if (ok && SQLNumResultCols(s, &columns) == SQL_SUCCESS && columns > 0 && SQLFetch(s) == SQL_SUCCESS) {
        // Zero-filled so the text is terminated even if nothing is written. Text longer than 255
        // bytes is cut short; SQLGetData then returns SQL_SUCCESS_WITH_INFO, which SQL_SUCCEEDED
        // accepts, so value keeps the shortened text.
        char buffer[256] = {0};
        // SQLGetData sets this to SQL_NULL_DATA for a NULL column. That case is mapped to
        // "<null>", which the NULLIF sample expects instead of an empty string.
        SQLLEN indicator = 0;
        // The result is kept only when SQLGetData succeeds; otherwise value stays as it was even
        // though the statement counts as run.
        if (SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator)))
          *value = indicator == SQL_NULL_DATA ? "<null>" : buffer;
      }
      // Freed before the rollback so the transaction ends with no statement still holding results.
      SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
    // The rollback runs on every path, including after setup failure, so temp tables, schemas,
    // domains and grants are gone before the next sample. Under PostgreSQL a failed statement also
    // leaves the transaction aborted, and only this rollback clears it. A failed rollback is
    // recorded as a test failure but does not change the return value.
    EXPECT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK))) << dbc_diags();
    // The result reflects setup and statement together; value and why are meaningful only as
    // described above.
    return ok;
  }

  // Runs every sample of one case and holds its outcome against the claimed mask. A bit is never
  // consulted on its own: the mask is read once and each sample's bit is tested against it.
  void check(const bitmask_case& c) {
    SCOPED_TRACE(c.name);
    // Read once per case, so every sample is judged against the same answer.
    const SQLUINTEGER claimed = u32(c.type);
    // Collects the bits that have a sample, to find claimed bits that no statement exercises.
    SQLUINTEGER covered = 0;
    // Samples run in table order. Each is independent because try_sample rolls back, so a failure
    // does not stop the rest.
    for (const bit_sample& sample : c.samples) {
      SCOPED_TRACE(sample.statement);
      // Added before running, so a sample that fails still marks its bit as covered; coverage is
      // about having a sample, not about its success.
      covered |= sample.bit;
      // Fresh strings per sample so a value or diagnostic from the previous sample cannot be read
      // as this one's.
      std::string value, why;
      const bool ran = try_sample(c.setup, sample.statement, &value, &why);
      // Fails in both directions. For example, with claimed 0x5, a sample for bit 0x4 that fails
      // gives ran false against true, and a sample for bit 0x2 that succeeds gives true against
      // false. The message prints the bit in hex along with the diagnostics.
      EXPECT_EQ(ran, (claimed & sample.bit) != 0) << "bit 0x" << std::hex << sample.bit << ": " << why;
      // The value is compared only when the statement ran and a value is given. A sample that
      // correctly fails, or one that is checked only for running, is not compared.
      if (ran && !sample.expected.empty()) {
        EXPECT_EQ(value, sample.expected);
      }
    }
    // The bits claimed but never sampled. For example, claimed 0x7 with covered 0x3 leaves 0x4,
    // and the test fails even if every sample matched.
    EXPECT_EQ(claimed & ~covered, 0u) << "claimed bits without a sample";
  }
};

// Fixed data that many expected counts are traced from: g holds a = 1 and 2, with b = 10 and 20; h
// holds x = 1 and 3. Only key 1 is shared, so an inner join gives 1 row, a left or right join 2, a
// full join 3 (1, the lone 2, the lone 3), and a cross join 4.
const std::string two_tables =
    "CREATE TEMP TABLE g (a int PRIMARY KEY, b int, c text); CREATE TEMP TABLE h (x int PRIMARY KEY); "
    "INSERT INTO g VALUES (1, 10, 'one'), (2, 20, 'two'); INSERT INTO h VALUES (1), (3)";

// Covers the five scalar-function masks. Each {fn ...} escape is run with literals only, so none
// of these cases needs setup.
TEST_F(DriverInfoSql, ScalarFunctionEscapesClaimedAreExactlyThoseThatRun) {
  // The USERNAME sample expects {fn USER()} to return this role's name.
  const std::string user = fixture_role::trust().user;
  // Time samples compare an escape against the matching server value. Under PostgreSQL, now() and
  // the current_* values are fixed at transaction start, so both sides of each comparison agree
  // within one sample's transaction.
  const std::vector<bitmask_case> cases = {
      {SQL_STRING_FUNCTIONS, "STRING_FUNCTIONS", "",
       {{SQL_FN_STR_CONCAT, "SELECT {fn CONCAT('ab', 'cd')}", "abcd"},
        {SQL_FN_STR_INSERT, "SELECT {fn INSERT('abcdef', 2, 3, 'X')}", "aXef"},
        {SQL_FN_STR_LEFT, "SELECT {fn LEFT('abcdef', 2)}", "ab"},
        {SQL_FN_STR_LTRIM, "SELECT {fn LTRIM('  ab')}", "ab"},
        {SQL_FN_STR_LENGTH, "SELECT {fn LENGTH('abc')}", "3"},
        {SQL_FN_STR_LOCATE, "SELECT {fn LOCATE('c', 'abcd')}", "3"},
        {SQL_FN_STR_LCASE, "SELECT {fn LCASE('AbC')}", "abc"},
        {SQL_FN_STR_REPEAT, "SELECT {fn REPEAT('ab', 3)}", "ababab"},
        {SQL_FN_STR_REPLACE, "SELECT {fn REPLACE('abcabc', 'b', 'X')}", "aXcaXc"},
        {SQL_FN_STR_RIGHT, "SELECT {fn RIGHT('abcdef', 2)}", "ef"},
        {SQL_FN_STR_RTRIM, "SELECT {fn RTRIM('ab  ')} || '|'", "ab|"},
        {SQL_FN_STR_SUBSTRING, "SELECT {fn SUBSTRING('abcdef', 2, 3)}", "bcd"},
        {SQL_FN_STR_UCASE, "SELECT {fn UCASE('AbC')}", "ABC"},
        {SQL_FN_STR_ASCII, "SELECT {fn ASCII('A')}", "65"},
        {SQL_FN_STR_CHAR, "SELECT {fn CHAR(65)}", "A"},
        {SQL_FN_STR_DIFFERENCE, "SELECT {fn DIFFERENCE('Robert', 'Rupert')}", "4"},
        {SQL_FN_STR_LOCATE_2, "SELECT {fn LOCATE('c', 'abcdc', 4)}", "5"},
        {SQL_FN_STR_SOUNDEX, "SELECT {fn SOUNDEX('Robert')}", "R163"},
        {SQL_FN_STR_SPACE, "SELECT {fn SPACE(3)} || '|'", "   |"},
        {SQL_FN_STR_BIT_LENGTH, "SELECT {fn BIT_LENGTH('ab')}", "16"},
        {SQL_FN_STR_CHAR_LENGTH, "SELECT {fn CHAR_LENGTH('abc')}", "3"},
        {SQL_FN_STR_CHARACTER_LENGTH, "SELECT {fn CHARACTER_LENGTH('abc')}", "3"},
        {SQL_FN_STR_OCTET_LENGTH, "SELECT {fn OCTET_LENGTH('abc')}", "3"},
        {SQL_FN_STR_POSITION, "SELECT {fn POSITION('c' IN 'abcd')}", "3"}}},
      {SQL_NUMERIC_FUNCTIONS, "NUMERIC_FUNCTIONS", "",
       {{SQL_FN_NUM_ABS, "SELECT {fn ABS(-2)}", "2"},
        {SQL_FN_NUM_ACOS, "SELECT {fn ACOS(1)}", "0"},
        {SQL_FN_NUM_ASIN, "SELECT {fn ASIN(0)}", "0"},
        {SQL_FN_NUM_ATAN, "SELECT {fn ATAN(0)}", "0"},
        {SQL_FN_NUM_ATAN2, "SELECT {fn ATAN2(0, 1)}", "0"},
        {SQL_FN_NUM_CEILING, "SELECT {fn CEILING(1.2)}", "2"},
        {SQL_FN_NUM_COS, "SELECT {fn COS(0)}", "1"},
        {SQL_FN_NUM_COT, "SELECT round({fn COT(1)}::numeric, 3)", "0.642"},
        {SQL_FN_NUM_EXP, "SELECT {fn EXP(0)}", "1"},
        {SQL_FN_NUM_FLOOR, "SELECT {fn FLOOR(1.8)}", "1"},
        {SQL_FN_NUM_LOG, "SELECT round({fn LOG(exp(2))}::numeric, 3)", "2.000"},
        {SQL_FN_NUM_MOD, "SELECT {fn MOD(7, 3)}", "1"},
        {SQL_FN_NUM_SIGN, "SELECT {fn SIGN(-5)}", "-1"},
        {SQL_FN_NUM_SIN, "SELECT {fn SIN(0)}", "0"},
        {SQL_FN_NUM_SQRT, "SELECT {fn SQRT(16)}", "4"},
        {SQL_FN_NUM_TAN, "SELECT {fn TAN(0)}", "0"},
        {SQL_FN_NUM_PI, "SELECT round({fn PI()}::numeric, 4)", "3.1416"},
        {SQL_FN_NUM_RAND, "SELECT {fn RAND()} < 1", "1"},
        {SQL_FN_NUM_DEGREES, "SELECT round({fn DEGREES(pi())}::numeric)", "180"},
        {SQL_FN_NUM_LOG10, "SELECT round({fn LOG10(1000)}::numeric, 3)", "3.000"},
        {SQL_FN_NUM_POWER, "SELECT {fn POWER(2, 3)}", "8"},
        {SQL_FN_NUM_RADIANS, "SELECT {fn RADIANS(0)}", "0"},
        {SQL_FN_NUM_ROUND, "SELECT {fn ROUND(2.567, 2)}", "2.57"},
        {SQL_FN_NUM_TRUNCATE, "SELECT {fn TRUNCATE(2.567, 2)}", "2.56"}}},
      {SQL_TIMEDATE_FUNCTIONS, "TIMEDATE_FUNCTIONS", "",
       {{SQL_FN_TD_NOW, "SELECT {fn NOW()} = now()", "1"},
        {SQL_FN_TD_CURDATE, "SELECT {fn CURDATE()} = current_date", "1"},
        {SQL_FN_TD_DAYOFMONTH, "SELECT {fn DAYOFMONTH({d '2024-03-05'})}", "5"},
        {SQL_FN_TD_DAYOFWEEK, "SELECT {fn DAYOFWEEK({d '2024-03-05'})}", "3"},
        {SQL_FN_TD_DAYOFYEAR, "SELECT {fn DAYOFYEAR({d '2024-03-05'})}", "65"},
        {SQL_FN_TD_MONTH, "SELECT {fn MONTH({d '2024-03-05'})}", "3"},
        {SQL_FN_TD_QUARTER, "SELECT {fn QUARTER({d '2024-03-05'})}", "1"},
        {SQL_FN_TD_WEEK, "SELECT {fn WEEK({d '2024-03-05'})}", "10"},
        {SQL_FN_TD_YEAR, "SELECT {fn YEAR({d '2024-03-05'})}", "2024"},
        {SQL_FN_TD_CURTIME, "SELECT {fn CURTIME()} = current_time", "1"},
        {SQL_FN_TD_HOUR, "SELECT {fn HOUR({t '10:11:12'})}", "10"},
        {SQL_FN_TD_MINUTE, "SELECT {fn MINUTE({t '10:11:12'})}", "11"},
        {SQL_FN_TD_SECOND, "SELECT {fn SECOND({t '10:11:12'})}", "12"},
        {SQL_FN_TD_TIMESTAMPADD, "SELECT {fn TIMESTAMPADD(SQL_TSI_DAY, 1, {ts '2024-03-05 00:00:00'})}", ""},
        {SQL_FN_TD_TIMESTAMPDIFF,
         "SELECT {fn TIMESTAMPDIFF(SQL_TSI_DAY, {ts '2024-03-05 00:00:00'}, {ts '2024-03-07 00:00:00'})}", "2"},
        {SQL_FN_TD_DAYNAME, "SELECT {fn DAYNAME({d '2024-03-05'})}", "Tuesday"},
        {SQL_FN_TD_MONTHNAME, "SELECT {fn MONTHNAME({d '2024-03-05'})}", "March"},
        {SQL_FN_TD_CURRENT_DATE, "SELECT {fn CURRENT_DATE()} = current_date", "1"},
        {SQL_FN_TD_CURRENT_TIME, "SELECT {fn CURRENT_TIME()} = current_time", "1"},
        {SQL_FN_TD_CURRENT_TIMESTAMP, "SELECT {fn CURRENT_TIMESTAMP()} = current_timestamp", "1"},
        {SQL_FN_TD_EXTRACT, "SELECT {fn EXTRACT(MONTH FROM {d '2024-03-05'})}", "3"}}},
      {SQL_SYSTEM_FUNCTIONS, "SYSTEM_FUNCTIONS", "",
       {{SQL_FN_SYS_USERNAME, "SELECT {fn USER()}", user},
        {SQL_FN_SYS_DBNAME, "SELECT {fn DATABASE()}", fixture_env::database()},
        {SQL_FN_SYS_IFNULL, "SELECT {fn IFNULL(NULL, 'x')}", "x"}}},
      {SQL_CONVERT_FUNCTIONS, "CONVERT_FUNCTIONS", "",
       {{SQL_FN_CVT_CAST, "SELECT CAST('12' AS integer) + 1", "13"},
        {SQL_FN_CVT_CONVERT, "SELECT {fn CONVERT('12', SQL_INTEGER)} + 1", "13"}}},
  };
  // Each case is checked in turn. Failures are EXPECTs, so a mismatch in one case does not hide
  // the others.
  for (const bitmask_case& c : cases) check(c);
}

// Covers the outer-join mask, the datetime-literal mask and the information_schema view mask, plus
// the single-letter outer-join answer.
TEST_F(DriverInfoSql, OuterJoinEscapesAndLiterals) {
  // a holds 1 and 2, b holds 2 and 3, c holds 3. a LEFT JOIN b keeps a's two rows, b's 3 has no
  // match in a, and FULL gives 1, (2,2) and 3, which is 3 rows.
  const std::string abc =
      "CREATE TEMP TABLE a (x int); CREATE TEMP TABLE b (y int); CREATE TEMP TABLE c (z int); "
      "INSERT INTO a VALUES (1), (2); INSERT INTO b VALUES (2), (3); INSERT INTO c VALUES (3)";
  // The nested sample gives 2 rows: b LEFT JOIN c yields (2,null) and (3,3), and a's rows 1 and 2
  // each keep one row. The INNER sample also gives 2, since c's only row, 3, is greater than both
  // a values.
  const std::vector<bitmask_case> cases = {
      // FULL joins take equality only, so every comparison operator is not claimed.
      {SQL_OJ_CAPABILITIES, "OJ_CAPABILITIES", abc,
       {{SQL_OJ_LEFT, "SELECT count(*) FROM {oj a LEFT OUTER JOIN b ON a.x = b.y}", "2"},
        {SQL_OJ_RIGHT, "SELECT count(*) FROM {oj a RIGHT OUTER JOIN b ON a.x = b.y}", "2"},
        {SQL_OJ_FULL, "SELECT count(*) FROM {oj a FULL OUTER JOIN b ON a.x = b.y}", "3"},
        {SQL_OJ_NESTED, "SELECT count(*) FROM {oj a LEFT OUTER JOIN (b LEFT OUTER JOIN c ON b.y = c.z) ON a.x = b.y}", "2"},
        {SQL_OJ_NOT_ORDERED, "SELECT count(*) FROM {oj a LEFT OUTER JOIN b ON b.y = a.x}", "2"},
        {SQL_OJ_INNER, "SELECT count(*) FROM {oj a LEFT OUTER JOIN b ON a.x = b.y INNER JOIN c ON c.z > a.x}", "2"},
        {SQL_OJ_ALL_COMPARISON_OPS, "SELECT count(*) FROM {oj a FULL OUTER JOIN b ON a.x < b.y}", ""}}},
      {SQL_DATETIME_LITERALS, "DATETIME_LITERALS", "",
       {{SQL_DL_SQL92_DATE, "SELECT DATE '2024-03-05' = '2024-03-05'::date", "1"},
        {SQL_DL_SQL92_TIME, "SELECT TIME '10:11:12' = '10:11:12'::time", "1"},
        {SQL_DL_SQL92_TIMESTAMP, "SELECT TIMESTAMP '2024-03-05 10:11:12' = '2024-03-05 10:11:12'::timestamp", "1"},
        {SQL_DL_SQL92_INTERVAL_YEAR, "SELECT INTERVAL '1' YEAR = INTERVAL '12 months'", "1"},
        {SQL_DL_SQL92_INTERVAL_MONTH, "SELECT INTERVAL '2' MONTH = INTERVAL '2 months'", "1"},
        {SQL_DL_SQL92_INTERVAL_DAY, "SELECT INTERVAL '3' DAY = INTERVAL '3 days'", "1"},
        {SQL_DL_SQL92_INTERVAL_HOUR, "SELECT INTERVAL '4' HOUR = INTERVAL '4 hours'", "1"},
        {SQL_DL_SQL92_INTERVAL_MINUTE, "SELECT INTERVAL '5' MINUTE = INTERVAL '5 minutes'", "1"},
        {SQL_DL_SQL92_INTERVAL_SECOND, "SELECT INTERVAL '6' SECOND = INTERVAL '6 seconds'", "1"},
        {SQL_DL_SQL92_INTERVAL_YEAR_TO_MONTH, "SELECT INTERVAL '1-2' YEAR TO MONTH = INTERVAL '14 months'", "1"},
        {SQL_DL_SQL92_INTERVAL_DAY_TO_HOUR, "SELECT INTERVAL '1 2' DAY TO HOUR = INTERVAL '26 hours'", "1"},
        {SQL_DL_SQL92_INTERVAL_DAY_TO_MINUTE, "SELECT INTERVAL '1 2:03' DAY TO MINUTE = INTERVAL '1563 minutes'", "1"},
        {SQL_DL_SQL92_INTERVAL_DAY_TO_SECOND, "SELECT INTERVAL '1 0:00:04' DAY TO SECOND = INTERVAL '86404 seconds'", "1"},
        {SQL_DL_SQL92_INTERVAL_HOUR_TO_MINUTE, "SELECT INTERVAL '2:03' HOUR TO MINUTE = INTERVAL '123 minutes'", "1"},
        {SQL_DL_SQL92_INTERVAL_HOUR_TO_SECOND, "SELECT INTERVAL '1:00:04' HOUR TO SECOND = INTERVAL '3604 seconds'", "1"},
        {SQL_DL_SQL92_INTERVAL_MINUTE_TO_SECOND, "SELECT INTERVAL '3:04' MINUTE TO SECOND = INTERVAL '184 seconds'", "1"}}},
      {SQL_INFO_SCHEMA_VIEWS, "INFO_SCHEMA_VIEWS", "",
       {{SQL_ISV_ASSERTIONS, "SELECT count(*) >= 0 FROM information_schema.assertions", "1"},
        {SQL_ISV_CHARACTER_SETS, "SELECT count(*) >= 0 FROM information_schema.character_sets", "1"},
        {SQL_ISV_CHECK_CONSTRAINTS, "SELECT count(*) >= 0 FROM information_schema.check_constraints", "1"},
        {SQL_ISV_COLLATIONS, "SELECT count(*) >= 0 FROM information_schema.collations", "1"},
        {SQL_ISV_COLUMN_DOMAIN_USAGE, "SELECT count(*) >= 0 FROM information_schema.column_domain_usage", "1"},
        {SQL_ISV_COLUMN_PRIVILEGES, "SELECT count(*) >= 0 FROM information_schema.column_privileges", "1"},
        {SQL_ISV_COLUMNS, "SELECT count(*) >= 0 FROM information_schema.columns", "1"},
        {SQL_ISV_CONSTRAINT_COLUMN_USAGE, "SELECT count(*) >= 0 FROM information_schema.constraint_column_usage", "1"},
        {SQL_ISV_CONSTRAINT_TABLE_USAGE, "SELECT count(*) >= 0 FROM information_schema.constraint_table_usage", "1"},
        {SQL_ISV_DOMAIN_CONSTRAINTS, "SELECT count(*) >= 0 FROM information_schema.domain_constraints", "1"},
        {SQL_ISV_DOMAINS, "SELECT count(*) >= 0 FROM information_schema.domains", "1"},
        {SQL_ISV_KEY_COLUMN_USAGE, "SELECT count(*) >= 0 FROM information_schema.key_column_usage", "1"},
        {SQL_ISV_REFERENTIAL_CONSTRAINTS, "SELECT count(*) >= 0 FROM information_schema.referential_constraints", "1"},
        {SQL_ISV_SCHEMATA, "SELECT count(*) >= 0 FROM information_schema.schemata", "1"},
        {SQL_ISV_SQL_LANGUAGES, "SELECT count(*) >= 0 FROM information_schema.sql_languages", "1"},
        {SQL_ISV_TABLE_CONSTRAINTS, "SELECT count(*) >= 0 FROM information_schema.table_constraints", "1"},
        {SQL_ISV_TABLE_PRIVILEGES, "SELECT count(*) >= 0 FROM information_schema.table_privileges", "1"},
        {SQL_ISV_TABLES, "SELECT count(*) >= 0 FROM information_schema.tables", "1"},
        {SQL_ISV_TRANSLATIONS, "SELECT count(*) >= 0 FROM information_schema.translations", "1"},
        {SQL_ISV_USAGE_PRIVILEGES, "SELECT count(*) >= 0 FROM information_schema.usage_privileges", "1"},
        {SQL_ISV_VIEW_COLUMN_USAGE, "SELECT count(*) >= 0 FROM information_schema.view_column_usage", "1"},
        {SQL_ISV_VIEW_TABLE_USAGE, "SELECT count(*) >= 0 FROM information_schema.view_table_usage", "1"},
        {SQL_ISV_VIEWS, "SELECT count(*) >= 0 FROM information_schema.views", "1"}}},
  };
  // The three cases share no setup beyond abc, which only the outer-join case uses.
  for (const bitmask_case& c : cases) check(c);
  // This answer is text rather than a mask, so it is compared directly instead of through check.
  EXPECT_EQ(text(SQL_OUTER_JOINS), "F");
}

// Covers predicates, join operators, row constructors, SQL-92 function masks, aggregates,
// subqueries, UNION and INSERT forms, mostly over two_tables.
TEST_F(DriverInfoSql, QueryGrammar) {
  // Traced counts: a < ALL (x + 1) compares against 2 and 4, so only a = 1 passes. In the
  // correlated sample, one h row has x greater than each a, and both b values exceed 1, giving 2.
  // COUNT(DISTINCT b / 100) sees 0 twice under integer division, giving 1, while ALL counts 2.
  const std::vector<bitmask_case> cases = {
      {SQL_SQL92_PREDICATES, "SQL92_PREDICATES", two_tables,
       {{SQL_SP_EXISTS, "SELECT EXISTS (SELECT 1 FROM g)", "1"},
        {SQL_SP_ISNOTNULL, "SELECT count(*) FROM g WHERE c IS NOT NULL", "2"},
        {SQL_SP_ISNULL, "SELECT count(*) FROM g WHERE c IS NULL", "0"},
        {SQL_SP_MATCH_FULL, "SELECT (1, 2) MATCH FULL (SELECT a, b FROM g)", ""},
        {SQL_SP_UNIQUE, "SELECT UNIQUE (SELECT a FROM g)", ""},
        {SQL_SP_OVERLAPS, "SELECT (DATE '2024-01-01', DATE '2024-02-01') OVERLAPS (DATE '2024-01-15', DATE '2024-03-01')", "1"},
        {SQL_SP_LIKE, "SELECT count(*) FROM g WHERE c LIKE 'o%'", "1"},
        {SQL_SP_IN, "SELECT count(*) FROM g WHERE a IN (1, 3)", "1"},
        {SQL_SP_BETWEEN, "SELECT count(*) FROM g WHERE b BETWEEN 5 AND 15", "1"},
        {SQL_SP_COMPARISON, "SELECT count(*) FROM g WHERE b < 15", "1"},
        {SQL_SP_QUANTIFIED_COMPARISON, "SELECT count(*) FROM g WHERE a = ANY (SELECT x FROM h)", "1"}}},
      {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, "SQL92_RELATIONAL_JOIN_OPERATORS", two_tables,
       {{SQL_SRJO_CORRESPONDING_CLAUSE, "SELECT a FROM g UNION CORRESPONDING SELECT x AS a FROM h", ""},
        {SQL_SRJO_CROSS_JOIN, "SELECT count(*) FROM g CROSS JOIN h", "4"},
        {SQL_SRJO_EXCEPT_JOIN, "SELECT count(*) FROM (SELECT a FROM g EXCEPT SELECT x FROM h) e", "1"},
        {SQL_SRJO_FULL_OUTER_JOIN, "SELECT count(*) FROM g FULL OUTER JOIN h ON g.a = h.x", "3"},
        {SQL_SRJO_INNER_JOIN, "SELECT count(*) FROM g INNER JOIN h ON g.a = h.x", "1"},
        {SQL_SRJO_INTERSECT_JOIN, "SELECT count(*) FROM (SELECT a FROM g INTERSECT SELECT x FROM h) i", "1"},
        {SQL_SRJO_LEFT_OUTER_JOIN, "SELECT count(*) FROM g LEFT OUTER JOIN h ON g.a = h.x", "2"},
        {SQL_SRJO_NATURAL_JOIN, "SELECT count(*) FROM g NATURAL JOIN (SELECT x AS a FROM h) n", "1"},
        {SQL_SRJO_RIGHT_OUTER_JOIN, "SELECT count(*) FROM g RIGHT OUTER JOIN h ON g.a = h.x", "2"},
        {SQL_SRJO_UNION_JOIN, "SELECT count(*) FROM g UNION JOIN h", ""}}},
      {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, "SQL92_ROW_VALUE_CONSTRUCTOR", two_tables,
       {{SQL_SRVC_VALUE_EXPRESSION, "SELECT (1, 10) = (SELECT a, b FROM g WHERE a = 1)", "1"},
        {SQL_SRVC_NULL, "INSERT INTO g VALUES (5, NULL, NULL)", ""},
        {SQL_SRVC_DEFAULT, "INSERT INTO g VALUES (5, DEFAULT, DEFAULT)", ""},
        {SQL_SRVC_ROW_SUBQUERY, "SELECT count(*) FROM g WHERE (a, b) = (SELECT 2, 20)", "1"}}},
      {SQL_SQL92_STRING_FUNCTIONS, "SQL92_STRING_FUNCTIONS", "",
       {{SQL_SSF_CONVERT, "SELECT CONVERT('abc' USING latin1)", ""},
        {SQL_SSF_LOWER, "SELECT LOWER('AbC')", "abc"},
        {SQL_SSF_UPPER, "SELECT UPPER('AbC')", "ABC"},
        {SQL_SSF_SUBSTRING, "SELECT SUBSTRING('abcdef' FROM 2 FOR 3)", "bcd"},
        {SQL_SSF_TRANSLATE, "SELECT TRANSLATE('abc' USING latin1)", ""},
        {SQL_SSF_TRIM_BOTH, "SELECT TRIM(BOTH 'x' FROM 'xabx')", "ab"},
        {SQL_SSF_TRIM_LEADING, "SELECT TRIM(LEADING 'x' FROM 'xabx')", "abx"},
        {SQL_SSF_TRIM_TRAILING, "SELECT TRIM(TRAILING 'x' FROM 'xabx')", "xab"}}},
      {SQL_SQL92_VALUE_EXPRESSIONS, "SQL92_VALUE_EXPRESSIONS", "",
       {{SQL_SVE_CASE, "SELECT CASE WHEN 1 > 0 THEN 'y' ELSE 'n' END", "y"},
        {SQL_SVE_CAST, "SELECT CAST(12 AS varchar(5))", "12"},
        {SQL_SVE_COALESCE, "SELECT COALESCE(NULL, 'x')", "x"},
        {SQL_SVE_NULLIF, "SELECT NULLIF(1, 1)", "<null>"}}},
      {SQL_SQL92_DATETIME_FUNCTIONS, "SQL92_DATETIME_FUNCTIONS", "",
       {{SQL_SDF_CURRENT_DATE, "SELECT CURRENT_DATE IS NOT NULL", "1"},
        {SQL_SDF_CURRENT_TIME, "SELECT CURRENT_TIME IS NOT NULL", "1"},
        {SQL_SDF_CURRENT_TIMESTAMP, "SELECT CURRENT_TIMESTAMP IS NOT NULL", "1"}}},
      {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, "SQL92_NUMERIC_VALUE_FUNCTIONS", "",
       {{SQL_SNVF_BIT_LENGTH, "SELECT BIT_LENGTH('ab')", "16"},
        {SQL_SNVF_CHAR_LENGTH, "SELECT CHAR_LENGTH('abc')", "3"},
        {SQL_SNVF_CHARACTER_LENGTH, "SELECT CHARACTER_LENGTH('abc')", "3"},
        {SQL_SNVF_EXTRACT, "SELECT EXTRACT(YEAR FROM DATE '2024-03-05')", "2024"},
        {SQL_SNVF_OCTET_LENGTH, "SELECT OCTET_LENGTH('abc')", "3"},
        {SQL_SNVF_POSITION, "SELECT POSITION('c' IN 'abcd')", "3"}}},
      {SQL_AGGREGATE_FUNCTIONS, "AGGREGATE_FUNCTIONS", two_tables,
       {{SQL_AF_AVG, "SELECT AVG(b)::int FROM g", "15"},
        {SQL_AF_COUNT, "SELECT COUNT(*) FROM g", "2"},
        {SQL_AF_MAX, "SELECT MAX(b) FROM g", "20"},
        {SQL_AF_MIN, "SELECT MIN(b) FROM g", "10"},
        {SQL_AF_SUM, "SELECT SUM(b) FROM g", "30"},
        {SQL_AF_DISTINCT, "SELECT COUNT(DISTINCT b / 100) FROM g", "1"},
        {SQL_AF_ALL, "SELECT COUNT(ALL b / 100) FROM g", "2"}}},
      {SQL_SUBQUERIES, "SUBQUERIES", two_tables,
       {{SQL_SQ_COMPARISON, "SELECT count(*) FROM g WHERE a = (SELECT min(x) FROM h)", "1"},
        {SQL_SQ_EXISTS, "SELECT count(*) FROM g WHERE EXISTS (SELECT 1 FROM h WHERE x = a)", "1"},
        {SQL_SQ_IN, "SELECT count(*) FROM g WHERE a IN (SELECT x FROM h)", "1"},
        {SQL_SQ_QUANTIFIED, "SELECT count(*) FROM g WHERE a < ALL (SELECT x + 1 FROM h)", "1"},
        {SQL_SQ_CORRELATED_SUBQUERIES, "SELECT count(*) FROM g WHERE b > (SELECT count(*) FROM h WHERE x > g.a)", "2"}}},
      {SQL_UNION, "UNION", "",
       {{SQL_U_UNION, "SELECT count(*) FROM (SELECT 1 UNION SELECT 1) u", "1"},
        {SQL_U_UNION_ALL, "SELECT count(*) FROM (SELECT 1 UNION ALL SELECT 1) u", "2"}}},
      {SQL_INSERT_STATEMENT, "INSERT_STATEMENT", two_tables,
       {{SQL_IS_INSERT_LITERALS, "INSERT INTO g VALUES (7, 70, 'seven')", ""},
        {SQL_IS_INSERT_SEARCHED, "INSERT INTO g SELECT x + 10, x, 'h' FROM h", ""},
        {SQL_IS_SELECT_INTO, "SELECT a INTO TEMP info_into FROM g", ""}}},
  };
  // Samples that only need to run carry an empty expected value, so for them only the run and the
  // claimed bit are compared.
  for (const bitmask_case& c : cases) check(c);
}

// Covers DDL, schema usage, foreign-key rules, GRANT and REVOKE masks. Every statement is rolled
// back, so each DROP sample sees the objects its setup just made.
TEST_F(DriverInfoSql, DefinitionGrammar) {
  // A named role rather than PUBLIC is used for the grant-option samples. PostgreSQL does not
  // accept WITH GRANT OPTION for PUBLIC.
  const std::string other_role = fixture_role::md5().user;
  // The domain is needed only by the USAGE ON DOMAIN samples, but GRANT and REVOKE both use this
  // setup so the table and domain exist together.
  const std::string with_domain = two_tables + "; CREATE DOMAIN info_d AS int";
  // Samples that drop a constraint or index create it in the same statement text, because setup is
  // shared by every sample of the case.
  const std::vector<bitmask_case> cases = {
      {SQL_ALTER_TABLE, "ALTER_TABLE", two_tables,
       {{SQL_AT_ADD_COLUMN, "ALTER TABLE g ADD COLUMN d int", ""},
        {SQL_AT_DROP_COLUMN, "ALTER TABLE g DROP COLUMN c", ""},
        {SQL_AT_ADD_CONSTRAINT, "ALTER TABLE g ADD CHECK (b > 0)", ""},
        {SQL_AT_ADD_COLUMN_SINGLE, "ALTER TABLE g ADD d int", ""},
        {SQL_AT_ADD_COLUMN_DEFAULT, "ALTER TABLE g ADD d int DEFAULT 5", ""},
        {SQL_AT_ADD_COLUMN_COLLATION, "ALTER TABLE g ADD d text COLLATE \"C\"", ""},
        {SQL_AT_SET_COLUMN_DEFAULT, "ALTER TABLE g ALTER COLUMN b SET DEFAULT 1", ""},
        {SQL_AT_DROP_COLUMN_DEFAULT, "ALTER TABLE g ALTER COLUMN b DROP DEFAULT", ""},
        {SQL_AT_DROP_COLUMN_CASCADE, "ALTER TABLE g DROP COLUMN c CASCADE", ""},
        {SQL_AT_DROP_COLUMN_RESTRICT, "ALTER TABLE g DROP COLUMN c RESTRICT", ""},
        {SQL_AT_ADD_TABLE_CONSTRAINT, "ALTER TABLE g ADD UNIQUE (b, c)", ""},
        {SQL_AT_DROP_TABLE_CONSTRAINT_CASCADE, "ALTER TABLE g ADD CONSTRAINT u UNIQUE (b); ALTER TABLE g DROP CONSTRAINT u CASCADE", ""},
        {SQL_AT_DROP_TABLE_CONSTRAINT_RESTRICT, "ALTER TABLE g ADD CONSTRAINT u UNIQUE (b); ALTER TABLE g DROP CONSTRAINT u RESTRICT", ""},
        {SQL_AT_CONSTRAINT_NAME_DEFINITION, "ALTER TABLE g ADD CONSTRAINT positive CHECK (b > 0)", ""},
        {SQL_AT_CONSTRAINT_INITIALLY_DEFERRED, "ALTER TABLE h ADD FOREIGN KEY (x) REFERENCES h (x) DEFERRABLE INITIALLY DEFERRED", ""},
        {SQL_AT_CONSTRAINT_INITIALLY_IMMEDIATE, "ALTER TABLE g ADD UNIQUE (b) DEFERRABLE INITIALLY IMMEDIATE", ""},
        {SQL_AT_CONSTRAINT_DEFERRABLE, "ALTER TABLE g ADD UNIQUE (b) DEFERRABLE", ""},
        {SQL_AT_CONSTRAINT_NON_DEFERRABLE, "ALTER TABLE g ADD UNIQUE (b) NOT DEFERRABLE", ""}}},
      {SQL_CREATE_TABLE, "CREATE_TABLE", two_tables,
       {{SQL_CT_CREATE_TABLE, "CREATE TABLE info_created (a int)", ""},
        {SQL_CT_COMMIT_PRESERVE, "CREATE TEMP TABLE t (a int) ON COMMIT PRESERVE ROWS", ""},
        {SQL_CT_COMMIT_DELETE, "CREATE TEMP TABLE t (a int) ON COMMIT DELETE ROWS", ""},
        {SQL_CT_LOCAL_TEMPORARY, "CREATE LOCAL TEMPORARY TABLE t (a int)", ""},
        {SQL_CT_CONSTRAINT_INITIALLY_DEFERRED, "CREATE TEMP TABLE t (a int UNIQUE DEFERRABLE INITIALLY DEFERRED)", ""},
        {SQL_CT_CONSTRAINT_INITIALLY_IMMEDIATE, "CREATE TEMP TABLE t (a int UNIQUE DEFERRABLE INITIALLY IMMEDIATE)", ""},
        {SQL_CT_CONSTRAINT_DEFERRABLE, "CREATE TEMP TABLE t (a int UNIQUE DEFERRABLE)", ""},
        {SQL_CT_CONSTRAINT_NON_DEFERRABLE, "CREATE TEMP TABLE t (a int UNIQUE NOT DEFERRABLE)", ""},
        {SQL_CT_COLUMN_CONSTRAINT, "CREATE TEMP TABLE t (a int CHECK (a > 0))", ""},
        {SQL_CT_COLUMN_DEFAULT, "CREATE TEMP TABLE t (a int DEFAULT 3)", ""},
        {SQL_CT_COLUMN_COLLATION, "CREATE TEMP TABLE t (a text COLLATE \"C\")", ""},
        {SQL_CT_TABLE_CONSTRAINT, "CREATE TEMP TABLE t (a int, b int, PRIMARY KEY (a, b))", ""},
        {SQL_CT_CONSTRAINT_NAME_DEFINITION, "CREATE TEMP TABLE t (a int CONSTRAINT positive CHECK (a > 0))", ""}}},
      {SQL_DROP_TABLE, "DROP_TABLE", two_tables,
       {{SQL_DT_DROP_TABLE, "DROP TABLE g", ""},
        {SQL_DT_RESTRICT, "DROP TABLE g RESTRICT", ""},
        {SQL_DT_CASCADE, "DROP TABLE h CASCADE", ""}}},
      {SQL_CREATE_VIEW, "CREATE_VIEW", two_tables,
       {{SQL_CV_CREATE_VIEW, "CREATE TEMP VIEW v AS SELECT a FROM g", ""},
        {SQL_CV_CHECK_OPTION, "CREATE TEMP VIEW v AS SELECT a FROM g WHERE a > 0 WITH CHECK OPTION", ""},
        {SQL_CV_CASCADED, "CREATE TEMP VIEW v AS SELECT a FROM g WHERE a > 0 WITH CASCADED CHECK OPTION", ""},
        {SQL_CV_LOCAL, "CREATE TEMP VIEW v AS SELECT a FROM g WHERE a > 0 WITH LOCAL CHECK OPTION", ""}}},
      {SQL_DROP_VIEW, "DROP_VIEW", two_tables + "; CREATE TEMP VIEW v AS SELECT a FROM g",
       {{SQL_DV_DROP_VIEW, "DROP VIEW v", ""},
        {SQL_DV_RESTRICT, "DROP VIEW v RESTRICT", ""},
        {SQL_DV_CASCADE, "DROP VIEW v CASCADE", ""}}},
      {SQL_CREATE_SCHEMA, "CREATE_SCHEMA", "",
       {{SQL_CS_CREATE_SCHEMA, "CREATE SCHEMA info_schema_made", ""},
        {SQL_CS_AUTHORIZATION, "CREATE SCHEMA info_schema_made AUTHORIZATION CURRENT_USER", ""}}},
      {SQL_DROP_SCHEMA, "DROP_SCHEMA", "CREATE SCHEMA info_schema_made",
       {{SQL_DS_DROP_SCHEMA, "DROP SCHEMA info_schema_made", ""},
        {SQL_DS_RESTRICT, "DROP SCHEMA info_schema_made RESTRICT", ""},
        {SQL_DS_CASCADE, "DROP SCHEMA info_schema_made CASCADE", ""}}},
      {SQL_CREATE_DOMAIN, "CREATE_DOMAIN", "",
       {{SQL_CDO_CREATE_DOMAIN, "CREATE DOMAIN info_d AS int", ""},
        {SQL_CDO_DEFAULT, "CREATE DOMAIN info_d AS int DEFAULT 0", ""},
        {SQL_CDO_CONSTRAINT, "CREATE DOMAIN info_d AS int CHECK (VALUE > 0)", ""},
        {SQL_CDO_COLLATION, "CREATE DOMAIN info_d AS text COLLATE \"C\"", ""},
        {SQL_CDO_CONSTRAINT_NAME_DEFINITION, "CREATE DOMAIN info_d AS int CONSTRAINT positive CHECK (VALUE > 0)", ""},
        {SQL_CDO_CONSTRAINT_DEFERRABLE, "CREATE DOMAIN info_d AS int CHECK (VALUE > 0) DEFERRABLE", ""}}},
      {SQL_ALTER_DOMAIN, "ALTER_DOMAIN", "CREATE DOMAIN info_d AS int",
       {{SQL_AD_CONSTRAINT_NAME_DEFINITION, "ALTER DOMAIN info_d ADD CONSTRAINT positive CHECK (VALUE > 0)", ""},
        {SQL_AD_ADD_DOMAIN_CONSTRAINT, "ALTER DOMAIN info_d ADD CHECK (VALUE > 0)", ""},
        {SQL_AD_DROP_DOMAIN_CONSTRAINT,
         "ALTER DOMAIN info_d ADD CONSTRAINT positive CHECK (VALUE > 0); ALTER DOMAIN info_d DROP CONSTRAINT positive", ""},
        {SQL_AD_ADD_DOMAIN_DEFAULT, "ALTER DOMAIN info_d SET DEFAULT 1", ""},
        {SQL_AD_DROP_DOMAIN_DEFAULT, "ALTER DOMAIN info_d DROP DEFAULT", ""}}},
      {SQL_DROP_DOMAIN, "DROP_DOMAIN", "CREATE DOMAIN info_d AS int",
       {{SQL_DD_DROP_DOMAIN, "DROP DOMAIN info_d", ""},
        {SQL_DD_RESTRICT, "DROP DOMAIN info_d RESTRICT", ""},
        {SQL_DD_CASCADE, "DROP DOMAIN info_d CASCADE", ""}}},
      {SQL_DDL_INDEX, "DDL_INDEX", two_tables,
       {{SQL_DI_CREATE_INDEX, "CREATE INDEX info_i ON g (b)", ""},
        {SQL_DI_DROP_INDEX, "CREATE INDEX info_i ON g (b); DROP INDEX info_i", ""}}},
      {SQL_INDEX_KEYWORDS, "INDEX_KEYWORDS", two_tables,
       {{SQL_IK_ASC, "CREATE INDEX ON g (b ASC)", ""}, {SQL_IK_DESC, "CREATE INDEX ON g (b DESC)", ""}}},
      {SQL_SCHEMA_USAGE, "SCHEMA_USAGE", two_tables,
       {{SQL_SU_DML_STATEMENTS, "SELECT count(*) FROM pg_temp.g", "2"},
        {SQL_SU_PROCEDURE_INVOCATION, "SELECT pg_catalog.lower('A')", "a"},
        {SQL_SU_TABLE_DEFINITION, "CREATE TABLE pg_temp.t (a int)", ""},
        {SQL_SU_INDEX_DEFINITION, "CREATE INDEX ON pg_temp.g (b)", ""},
        {SQL_SU_PRIVILEGE_DEFINITION, "GRANT SELECT ON pg_temp.g TO PUBLIC", ""}}},
      {SQL_SQL92_FOREIGN_KEY_DELETE_RULE, "SQL92_FOREIGN_KEY_DELETE_RULE", two_tables,
       {{SQL_SFKD_CASCADE, "CREATE TEMP TABLE f (b int REFERENCES h (x) ON DELETE CASCADE)", ""},
        {SQL_SFKD_NO_ACTION, "CREATE TEMP TABLE f (b int REFERENCES h (x) ON DELETE NO ACTION)", ""},
        {SQL_SFKD_SET_DEFAULT, "CREATE TEMP TABLE f (b int REFERENCES h (x) ON DELETE SET DEFAULT)", ""},
        {SQL_SFKD_SET_NULL, "CREATE TEMP TABLE f (b int REFERENCES h (x) ON DELETE SET NULL)", ""}}},
      {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, "SQL92_FOREIGN_KEY_UPDATE_RULE", two_tables,
       {{SQL_SFKU_CASCADE, "CREATE TEMP TABLE f (b int REFERENCES h (x) ON UPDATE CASCADE)", ""},
        {SQL_SFKU_NO_ACTION, "CREATE TEMP TABLE f (b int REFERENCES h (x) ON UPDATE NO ACTION)", ""},
        {SQL_SFKU_SET_DEFAULT, "CREATE TEMP TABLE f (b int REFERENCES h (x) ON UPDATE SET DEFAULT)", ""},
        {SQL_SFKU_SET_NULL, "CREATE TEMP TABLE f (b int REFERENCES h (x) ON UPDATE SET NULL)", ""}}},
      {SQL_SQL92_GRANT, "SQL92_GRANT", with_domain,
       {{SQL_SG_USAGE_ON_DOMAIN, "GRANT USAGE ON DOMAIN info_d TO PUBLIC", ""},
        {SQL_SG_WITH_GRANT_OPTION, "GRANT SELECT ON g TO " + other_role + " WITH GRANT OPTION", ""},
        {SQL_SG_DELETE_TABLE, "GRANT DELETE ON g TO PUBLIC", ""},
        {SQL_SG_INSERT_TABLE, "GRANT INSERT ON g TO PUBLIC", ""},
        {SQL_SG_INSERT_COLUMN, "GRANT INSERT (b) ON g TO PUBLIC", ""},
        {SQL_SG_REFERENCES_TABLE, "GRANT REFERENCES ON g TO PUBLIC", ""},
        {SQL_SG_REFERENCES_COLUMN, "GRANT REFERENCES (b) ON g TO PUBLIC", ""},
        {SQL_SG_SELECT_TABLE, "GRANT SELECT ON g TO PUBLIC", ""},
        {SQL_SG_UPDATE_TABLE, "GRANT UPDATE ON g TO PUBLIC", ""},
        {SQL_SG_UPDATE_COLUMN, "GRANT UPDATE (b) ON g TO PUBLIC", ""}}},
      {SQL_SQL92_REVOKE, "SQL92_REVOKE", with_domain,
       {{SQL_SR_USAGE_ON_DOMAIN, "REVOKE USAGE ON DOMAIN info_d FROM PUBLIC", ""},
        {SQL_SR_GRANT_OPTION_FOR, "REVOKE GRANT OPTION FOR SELECT ON g FROM " + other_role, ""},
        {SQL_SR_CASCADE, "REVOKE SELECT ON g FROM PUBLIC CASCADE", ""},
        {SQL_SR_RESTRICT, "REVOKE SELECT ON g FROM PUBLIC RESTRICT", ""},
        {SQL_SR_DELETE_TABLE, "REVOKE DELETE ON g FROM PUBLIC", ""},
        {SQL_SR_INSERT_TABLE, "REVOKE INSERT ON g FROM PUBLIC", ""},
        {SQL_SR_INSERT_COLUMN, "REVOKE INSERT (b) ON g FROM PUBLIC", ""},
        {SQL_SR_REFERENCES_TABLE, "REVOKE REFERENCES ON g FROM PUBLIC", ""},
        {SQL_SR_REFERENCES_COLUMN, "REVOKE REFERENCES (b) ON g FROM PUBLIC", ""},
        {SQL_SR_SELECT_TABLE, "REVOKE SELECT ON g FROM PUBLIC", ""},
        {SQL_SR_UPDATE_TABLE, "REVOKE UPDATE ON g FROM PUBLIC", ""},
        {SQL_SR_UPDATE_COLUMN, "REVOKE UPDATE (b) ON g FROM PUBLIC", ""}}},
  };
  // Each case runs with the same setup and coverage checks as the other tests.
  for (const bitmask_case& c : cases) check(c);
}

// The answers that are one value rather than a bitmask, each with a query that shows it.
TEST_F(DriverInfoSql, SingleValueAnswersMatchTheServer) {
  // Each single-value answer is compared against its ODBC constant; the samples below then show
  // the server behaving that way.
  EXPECT_EQ(u16(SQL_NULL_COLLATION), SQL_NC_HIGH);
  // Shown by the sample where 'a' || NULL is NULL.
  EXPECT_EQ(u16(SQL_CONCAT_NULL_BEHAVIOR), SQL_CB_NULL);
  // Shown by the pair of samples where grouping by extra columns runs and leaving a selected
  // column out of GROUP BY fails.
  EXPECT_EQ(u16(SQL_GROUP_BY), SQL_GB_GROUP_BY_CONTAINS_SELECT);
  // Shown by the sample that uses the table aliases t and u.
  EXPECT_EQ(u16(SQL_CORRELATION_NAME), SQL_CN_ANY);
  // Shown by the sample where inserting NULL into a primary-key column fails.
  EXPECT_EQ(u16(SQL_NON_NULLABLE_COLUMNS), SQL_NNC_NON_NULL);
  // Shown by the two samples using the {escape '!'} clause.
  EXPECT_EQ(text(SQL_LIKE_ESCAPE_CLAUSE), "Y");
  // Shown by the sample that orders by b while selecting only a.
  EXPECT_EQ(text(SQL_ORDER_BY_COLUMNS_IN_SELECT), "N");
  // Shown by the sample that orders by a + b.
  EXPECT_EQ(text(SQL_EXPRESSIONS_IN_ORDERBY), "Y");
  EXPECT_EQ(text(SQL_COLUMN_ALIAS), "Y");
  // Shown by the last sample, which must fail on a constraint.
  EXPECT_EQ(text(SQL_INTEGRITY), "Y");
  // No sample below runs a procedure; this answer is compared only against the constant.
  EXPECT_EQ(text(SQL_PROCEDURES), "Y");
  // Unlike bit_sample, a failure can be the expected outcome here, marked by the text in expected.
  struct sample {
    std::string statement, expected;  // expected "<error>": the statement fails
  };
  // Run with two_tables as setup. Traced: grouping by b and c gives two groups of one row each, so
  // "1". The alias join keeps the row with b = 20, so a = 2. a + b is 11 and 22, so the DESC order
  // puts a = 2 first. With '!' as escape, 'a!%b' matches only a literal percent sign, so 'axb'
  // gives "0".
  const std::vector<sample> samples = {
      // NULL sorts high: last going up, first going down.
      {"SELECT string_agg(coalesce(v::text, 'null'), ',' ORDER BY v) FROM (VALUES (2), (NULL), (1)) t(v)", "1,2,null"},
      {"SELECT string_agg(coalesce(v::text, 'null'), ',' ORDER BY v DESC) FROM (VALUES (2), (NULL), (1)) t(v)", "null,2,1"},
      {"SELECT ('a' || NULL) IS NULL", "1"},
      // GROUP BY holds every plain column of the select list, and may hold others.
      {"SELECT count(*) FROM g GROUP BY b, c ORDER BY 1 LIMIT 1", "1"},
      {"SELECT b, c FROM g GROUP BY b", "<error>"},
      {"SELECT t.a FROM g AS t, g AS u WHERE t.a = u.a AND u.b = 20", "2"},
      {"SELECT a FROM g ORDER BY b DESC LIMIT 1", "2"},
      {"SELECT a FROM g ORDER BY a + b DESC LIMIT 1", "2"},
      {"SELECT a AS alias FROM g WHERE a = 1", "1"},
      {"SELECT 'a%b' LIKE 'a!%b' {escape '!'}", "1"},
      {"SELECT 'axb' LIKE 'a!%b' {escape '!'}", "0"},
      {"INSERT INTO g (a) VALUES (NULL)", "<error>"},  // NOT NULL primary key column
      {"CREATE TEMP TABLE checked (a int CHECK (a > 0) REFERENCES h (x)); INSERT INTO checked VALUES (2)", "<error>"},
  };
  // Each statement runs in its own rolled-back transaction after two_tables, like the bitmask
  // samples.
  for (const sample& s : samples) {
    SCOPED_TRACE(s.statement);
    std::string value, why;
    // The last sample fails on the foreign key, not the check: 2 > 0 passes, but h holds only 1
    // and 3.
    const bool ran = try_sample(two_tables, s.statement, &value, &why);
    // "<error>" only asks that the statement fail; value and why are not inspected then.
    if (s.expected == "<error>") {
      EXPECT_FALSE(ran);
    } else {
      // why carries the diagnostics so an unexpected failure shows the server's reason.
      EXPECT_TRUE(ran) << why;
      EXPECT_EQ(value, s.expected);
    }
  }
}

}  // namespace
