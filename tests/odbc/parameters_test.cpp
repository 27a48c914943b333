// Parameters through the driver manager: every C type into a matching column and back, NULL
// and empty values, hostile text under either standard_conforming_strings, missing bindings,
// prepared statements executed again, row limits, and calls with output parameters.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "odbc_fixture.h"

namespace {

// Helpers over the fixture's statement `stmt`: run and bind act on it, while scalar opens and
// frees a statement of its own, so a check query never disturbs the bindings, open cursor or
// prepared text a test keeps on `stmt`. Bindings and statement attributes set on `stmt` stay in
// force across executions until a test resets them with SQLFreeStmt.
class parameters_test : public connected_test {
 protected:
  // The first column of the first row as text (SQL_C_CHAR), "<null>" for NULL.
  std::string scalar(const std::string& text) {
    SQLHSTMT s = new_stmt();
    std::string out = "<no row>";
    // Either a failed execution or a missing first row is recorded as a test failure, and the
    // caller then compares against "<no row>".
    if (SQL_SUCCEEDED(exec(s, text)) && SQL_SUCCEEDED(SQLFetch(s))) out = column_text(s, 1);
    else ADD_FAILURE() << text << ": " << diags(s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return out;
  }
  // Reads the whole value in 64 KiB pieces. When a value does not fit, SQLGetData returns
  // SQL_SUCCESS_WITH_INFO with a terminated piece, and the loop asks again for the rest. For
  // example, a 1 MiB text takes 16 calls of 65535 characters plus a 17th call that returns the
  // last 16 and SQL_SUCCESS.
  static std::string column_text(SQLHSTMT s, SQLUSMALLINT column) {
    std::string out;
    std::vector<char> piece(65536);
    for (;;) {
      SQLLEN ind = 0;
      const SQLRETURN rc = SQLGetData(s, column, SQL_C_CHAR, piece.data(), static_cast<SQLLEN>(piece.size()), &ind);
      // SQL_NO_DATA comes only once earlier calls have already read the whole column, so what has
      // been gathered is the value.
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) return "<error>";
      // NULL is checked only after the call succeeded, because the indicator is meaningful only
      // then.
      if (ind == SQL_NULL_DATA) return "<null>";
      // Appends up to the terminator the driver writes into each piece.
      out += piece.data();
      // SQL_SUCCESS means this piece held the rest of the value; any other success code means more
      // remains.
      if (rc == SQL_SUCCESS) break;
    }
    return out;
  }
  // An ASSERT inside a void helper returns only from the helper, so the calling test carries on,
  // with the failure already recorded.
  void run(const std::string& text) { ASSERT_TRUE(SQL_SUCCEEDED(exec(stmt, text))) << text << ": " << diags(stmt); }
  // Binds one input parameter.
  SQLRETURN bind(SQLUSMALLINT n, SQLSMALLINT c_type, SQLSMALLINT sql_type, void* data, SQLLEN buffer,
                 SQLLEN* ind, SQLULEN size = 0, SQLSMALLINT digits = 0) {
    // Size and digits are the column size and decimal digits passed to SQLBindParameter. They stay
    // 0 unless a caller needs them.
    return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, c_type, sql_type, size, digits, data, buffer, ind);
  }
};

// One value of a C type, the column it goes into, and the column's text once stored.
struct round_trip_case {
  // Shown by SCOPED_TRACE, so a failing case can be told apart from the others.
  const char* name;
  SQLSMALLINT c_type;
  SQLSMALLINT sql_type;
  const char* column;
  // The raw bytes of the C value, used as the bound buffer itself. The buffer length is the size
  // of this vector.
  std::vector<unsigned char> bytes;
  // Used only for the character and binary C types. The test passes a null indicator pointer for
  // the fixed-size ones.
  SQLLEN indicator;  // SQL_NTS, a length, SQL_NULL_DATA
  const char* expected;  // v::text, "<null>" for NULL
};

// Copies the object representation of v byte for byte, so a struct's bytes arrive exactly as the
// application would lay them out.
template <class T>
std::vector<unsigned char> bytes_of(const T& v) {
  std::vector<unsigned char> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// Adds a terminator, so SQL_NTS finds the end. The buffer length counts it: "O'Brien" gives 8
// bytes.
std::vector<unsigned char> text_bytes(const std::string& s) {
  std::vector<unsigned char> b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

std::vector<unsigned char> wide_bytes(const std::u16string& s) {
  std::vector<unsigned char> b((s.size() + 1) * 2, 0);
  std::memcpy(b.data(), s.data(), s.size() * 2);
  return b;
}

// Fills the little-endian magnitude in val from its low 8 bytes and leaves the other bytes zero.
// sign is 1 for positive and 0 for negative. For example, 12345 with scale 3 and negative set puts
// 0x39 in val[0] and 0x30 in val[1], and is expected back as -12.345.
SQL_NUMERIC_STRUCT numeric(std::uint64_t magnitude, int scale, bool negative) {
  SQL_NUMERIC_STRUCT n{};
  n.precision = 38;
  n.scale = static_cast<SQLSCHAR>(scale);
  n.sign = negative ? 0 : 1;
  for (int i = 0; i < 8; ++i) n.val[i] = static_cast<SQLCHAR>(magnitude >> (8 * i));
  return n;
}

std::vector<round_trip_case> round_trip_cases() {
  // The fraction is in nanoseconds: 5000000 ns is 0.005 s, hence the expected "10:20:30.005".
  SQL_TIMESTAMP_STRUCT ts{2024, 1, 31, 10, 20, 30, 5000000};
  SQL_TIMESTAMP_STRUCT early{812, 6, 15, 0, 0, 0, 0};
  SQL_DATE_STRUCT date{999, 1, 2};
  SQL_TIME_STRUCT time{23, 59, 58};
  // Data1 to Data3 are native integers and Data4 is a byte array. The expected uuid text reads all
  // four groups in written order.
  SQLGUID guid{0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
  // The two empty-text cases expect "" and not NULL, whether the length is 0 or SQL_NTS. "char
  // length cuts" sends only the first 3 of 6 bytes. "binary empty" has a one-byte buffer but a
  // length of 0.
  return {
      {"char with quote", SQL_C_CHAR, SQL_VARCHAR, "text", text_bytes("O'Brien"), SQL_NTS, "O'Brien"},
      {"char empty is not null", SQL_C_CHAR, SQL_VARCHAR, "text", text_bytes(""), 0, ""},
      {"char empty terminated", SQL_C_CHAR, SQL_VARCHAR, "text", text_bytes(""), SQL_NTS, ""},
      {"char null", SQL_C_CHAR, SQL_VARCHAR, "text", text_bytes("x"), SQL_NULL_DATA, "<null>"},
      {"char length cuts", SQL_C_CHAR, SQL_VARCHAR, "text", text_bytes("abcdef"), 3, "abc"},
      {"char emoji", SQL_C_CHAR, SQL_VARCHAR, "text", text_bytes("a\xF0\x9F\x98\x80z"), SQL_NTS, "a\xF0\x9F\x98\x80z"},
      {"wchar with pair", SQL_C_WCHAR, SQL_WVARCHAR, "text", wide_bytes(u"\u00e9\U0001F600\u0127'"), SQL_NTS,
       "\xC3\xA9\xF0\x9F\x98\x80\xC4\xA7'"},
      {"sshort min", SQL_C_SSHORT, SQL_SMALLINT, "smallint", bytes_of<SQLSMALLINT>(-32768), 0, "-32768"},
      {"ushort max", SQL_C_USHORT, SQL_INTEGER, "integer", bytes_of<SQLUSMALLINT>(65535), 0, "65535"},
      {"slong min", SQL_C_SLONG, SQL_INTEGER, "integer", bytes_of<SQLINTEGER>(std::numeric_limits<SQLINTEGER>::min()), 0,
       "-2147483648"},
      {"ulong max", SQL_C_ULONG, SQL_BIGINT, "bigint", bytes_of<SQLUINTEGER>(4294967295u), 0, "4294967295"},
      {"sbigint min", SQL_C_SBIGINT, SQL_BIGINT, "bigint", bytes_of<SQLBIGINT>(std::numeric_limits<SQLBIGINT>::min()), 0,
       "-9223372036854775808"},
      {"ubigint max", SQL_C_UBIGINT, SQL_NUMERIC, "numeric", bytes_of<SQLUBIGINT>(18446744073709551615ull), 0,
       "18446744073709551615"},
      {"stinyint min", SQL_C_STINYINT, SQL_SMALLINT, "smallint", bytes_of<SQLSCHAR>(-128), 0, "-128"},
      {"utinyint max", SQL_C_UTINYINT, SQL_SMALLINT, "smallint", bytes_of<SQLCHAR>(255), 0, "255"},
      {"tinyint is signed", SQL_C_TINYINT, SQL_TINYINT, "smallint", bytes_of<SQLSCHAR>(-1), 0, "-1"},
      {"bit", SQL_C_BIT, SQL_BIT, "boolean", bytes_of<SQLCHAR>(1), 0, "true"},
      {"bit zero", SQL_C_BIT, SQL_BIT, "boolean", bytes_of<SQLCHAR>(0), 0, "false"},
      {"double", SQL_C_DOUBLE, SQL_DOUBLE, "float8", bytes_of(0.1), 0, "0.1"},
      {"double large", SQL_C_DOUBLE, SQL_DOUBLE, "float8", bytes_of(-1.7976931348623157e308), 0, "-1.7976931348623157e+308"},
      {"double nan", SQL_C_DOUBLE, SQL_DOUBLE, "float8", bytes_of(std::nan("")), 0, "NaN"},
      {"double -inf", SQL_C_DOUBLE, SQL_DOUBLE, "float8", bytes_of(-HUGE_VAL), 0, "-Infinity"},
      {"float", SQL_C_FLOAT, SQL_REAL, "real", bytes_of(0.1f), 0, "0.1"},
      {"float inf", SQL_C_FLOAT, SQL_REAL, "real", bytes_of(HUGE_VALF), 0, "Infinity"},
      {"numeric", SQL_C_NUMERIC, SQL_NUMERIC, "numeric", bytes_of(numeric(12345, 3, true)), 0, "-12.345"},
      {"numeric small", SQL_C_NUMERIC, SQL_NUMERIC, "numeric", bytes_of(numeric(5, 4, false)), 0, "0.0005"},
      {"date before 1000", SQL_C_TYPE_DATE, SQL_TYPE_DATE, "date", bytes_of(date), 0, "0999-01-02"},
      {"time", SQL_C_TYPE_TIME, SQL_TYPE_TIME, "time", bytes_of(time), 0, "23:59:58"},
      {"timestamp with fraction", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, "timestamp", bytes_of(ts), 0,
       "2024-01-31 10:20:30.005"},
      {"timestamp early", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, "timestamp", bytes_of(early), 0, "0812-06-15 00:00:00"},
      {"guid", SQL_C_GUID, SQL_GUID, "uuid", bytes_of(guid), 0, "12345678-9abc-def0-0123-456789abcdef"},
      {"binary", SQL_C_BINARY, SQL_VARBINARY, "bytea", {0x00, 0xff, 0x27, 0x5c}, 4, "\\x00ff275c"},
      {"binary empty", SQL_C_BINARY, SQL_VARBINARY, "bytea", {0x00}, 0, "\\x"},
  };
}

// Each case gets a fresh one-column table of its own type, binds a single value, inserts it, and
// compares v::text with the expected text.
TEST_F(parameters_test, every_c_type_arrives_as_the_application_held_it) {
  for (const round_trip_case& c : round_trip_cases()) {
    SCOPED_TRACE(c.name);
    run(std::string("DROP TABLE IF EXISTS param_round_trip; CREATE TABLE param_round_trip (v ") + c.column + ")");
    // A mutable copy that lives through the execution, since the driver reads the bound buffer
    // when the statement runs and not when it is bound.
    std::vector<unsigned char> data = c.bytes;
    SQLLEN ind = c.indicator;
    // Fixed-size C types get a null length pointer, so their size comes from the C type. Character
    // and binary values need the case's indicator.
    const bool fixed = c.c_type != SQL_C_CHAR && c.c_type != SQL_C_WCHAR && c.c_type != SQL_C_BINARY;
    // Column size 30 and 5 digits are passed for every case alike.
    ASSERT_EQ(bind(1, c.c_type, c.sql_type, data.data(), static_cast<SQLLEN>(data.size()), fixed ? nullptr : &ind, 30, 5),
              SQL_SUCCESS)
        << diags(stmt);
    ASSERT_EQ(exec(stmt, "INSERT INTO param_round_trip VALUES (?)"), SQL_SUCCESS) << diags(stmt);
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    // run executes on `stmt`, so the binding is dropped before the next case's DROP/CREATE goes
    // through the same handle.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    EXPECT_EQ(scalar("SELECT v::text FROM param_round_trip"), c.expected);
  }
}

// Both interval bindings are refused with HYC00 when they are bound, so parameter 1 is never bound
// and the later SELECT ? fails with 07002.
TEST_F(parameters_test, interval_values_are_refused_before_anything_is_sent) {
  SQL_INTERVAL_STRUCT interval{};
  interval.interval_type = SQL_IS_DAY;
  interval.intval.day_second.day = 3;
  ASSERT_EQ(bind(1, SQL_C_INTERVAL_DAY, SQL_VARCHAR, &interval, sizeof interval, nullptr), SQL_ERROR);
  EXPECT_EQ(all_diags(SQL_HANDLE_STMT, stmt).at(0).sqlstate, "HYC00");
  ASSERT_EQ(bind(1, SQL_C_INTERVAL_HOUR_TO_SECOND, SQL_VARCHAR, &interval, sizeof interval, nullptr), SQL_ERROR);
  EXPECT_EQ(all_diags(SQL_HANDLE_STMT, stmt).at(0).sqlstate, "HYC00");
  ASSERT_EQ(exec(stmt, "SELECT ?"), SQL_ERROR);
  EXPECT_EQ(all_diags(SQL_HANDLE_STMT, stmt).at(0).sqlstate, "07002");
}

// Sends 1 MiB of text and 1 MiB of bytes and reads both back whole.
TEST_F(parameters_test, large_values_arrive_whole) {
  run("DROP TABLE IF EXISTS param_large; CREATE TABLE param_large (t text, b bytea)");
  std::string text(1 << 20, 'x');
  // Every 997th character becomes one of the four characters ', \, " and ?, cycling with i % 4, so
  // quoting and marker handling are exercised all through the value.
  for (std::size_t i = 0; i < text.size(); i += 997) text[i] = "'\\\"?"[i % 4];
  std::vector<unsigned char> bytes(1 << 20);
  // The pattern covers every byte value, zero included, so the binary value holds no terminator
  // anywhere.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>((i * 7) ^ (i >> 8));
  SQLLEN text_len = static_cast<SQLLEN>(text.size()), bytes_len = static_cast<SQLLEN>(bytes.size());
  ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_LONGVARCHAR, text.data(), text_len, &text_len), SQL_SUCCESS);
  ASSERT_EQ(bind(2, SQL_C_BINARY, SQL_LONGVARBINARY, bytes.data(), bytes_len, &bytes_len), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "INSERT INTO param_large VALUES (?, ?)"), SQL_SUCCESS) << diags(stmt);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  ASSERT_EQ(exec(stmt, "SELECT t, b FROM param_large"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(column_text(stmt, 1), text);
  // One byte larger than the data, so the whole value fits in one call and SQLGetData returns
  // SQL_SUCCESS rather than a truncation.
  std::vector<unsigned char> back(bytes.size() + 1);
  SQLLEN got = 0;
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_BINARY, back.data(), static_cast<SQLLEN>(back.size()), &got), SQL_SUCCESS);
  ASSERT_EQ(got, bytes_len);
  back.resize(bytes.size());
  EXPECT_TRUE(back == bytes);
  // Binary data is bytea where the statement leaves the type open, not its text form.
  SQLFreeStmt(stmt, SQL_CLOSE);
  // Only the binary parameter is bound on the closed statement, and nothing in the text fixes its
  // type.
  ASSERT_EQ(bind(1, SQL_C_BINARY, SQL_LONGVARBINARY, bytes.data(), bytes_len, &bytes_len), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "SELECT length(?)"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  // length() of bytea counts bytes, which is 1048576. The hex text form of the same value would be
  // 2 + 2 × 1048576 = 2097154 characters.
  EXPECT_EQ(column_text(stmt, 1), std::to_string(bytes.size()));
}

// Backslash and quote texts must each land as one unchanged row, whether or not the server treats
// backslashes in literals as escapes.
TEST_F(parameters_test, hostile_text_stays_one_value_under_either_string_setting) {
  run("DROP TABLE IF EXISTS param_victim; CREATE TABLE param_victim (v text)");
  for (const char* setting : {"on", "off"}) {
    SCOPED_TRACE(setting);
    run(std::string("SET standard_conforming_strings = ") + setting);
    // The buffer lengths come from sizeof, terminators included. All three parameters share the
    // one SQL_NTS indicator.
    char a[] = "\\", b[] = "'); DROP TABLE param_victim; --", c[] = "\\'; SELECT 1; --";
    SQLLEN nts = SQL_NTS;
    ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, a, sizeof a, &nts), SQL_SUCCESS);
    ASSERT_EQ(bind(2, SQL_C_CHAR, SQL_VARCHAR, b, sizeof b, &nts), SQL_SUCCESS);
    ASSERT_EQ(bind(3, SQL_C_CHAR, SQL_VARCHAR, c, sizeof c, &nts), SQL_SUCCESS);
    ASSERT_EQ(exec(stmt, "INSERT INTO param_victim VALUES (?), (?), (?)"), SQL_SUCCESS) << diags(stmt);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    EXPECT_EQ(scalar("SELECT string_agg(v, '|' ORDER BY v) FROM param_victim"),
              std::string("'); DROP TABLE param_victim; --|\\|\\'; SELECT 1; --"));
    run("DELETE FROM param_victim");
  }
  // Puts the session back to the default for any statement that follows.
  run("SET standard_conforming_strings = on");
}

// Two markers but only parameter 2 bound: the execution must fail with 07002, and the count at the
// end shows no row went in.
TEST_F(parameters_test, too_few_bound_parameters_send_nothing) {
  run("DROP TABLE IF EXISTS param_count; CREATE TABLE param_count (a int, b int)");
  SQLINTEGER one = 1;
  ASSERT_EQ(bind(2, SQL_C_SLONG, SQL_INTEGER, &one, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "INSERT INTO param_count VALUES (1, ?), (?, 2)"), SQL_ERROR);
  EXPECT_EQ(all_diags(SQL_HANDLE_STMT, stmt).at(0).sqlstate, "07002");
  // Markers inside literals, identifiers and comments need no parameter.
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  // Parameter 2 was reset first, so this runs with nothing bound. It succeeds only if none of the
  // question marks inside the literal, the quoted identifier or the comment is taken for a marker.
  ASSERT_EQ(exec(stmt, "SELECT '?', \"?column?\" FROM (SELECT 1 AS \"?column?\") x -- ?"), SQL_SUCCESS) << diags(stmt);
  // Closes the result set of that SELECT before anything else runs on `stmt`.
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(scalar("SELECT count(*) FROM param_count"), "0");
}

// The binding made once before the loop serves both executions. Rows 3, 4 and 5 concatenate to
// "345".
TEST_F(parameters_test, a_parameterised_select_returns_its_rows_on_the_statement) {
  SQLINTEGER low = 3;
  ASSERT_EQ(bind(1, SQL_C_SLONG, SQL_INTEGER, &low, 0, nullptr), SQL_SUCCESS);
  for (const char* how : {"direct", "prepared"}) {
    SCOPED_TRACE(how);
    const char* text = "SELECT g FROM generate_series(1, 5) g WHERE g >= ? ORDER BY g";
    if (std::string(how) == "direct") {
      ASSERT_EQ(exec(stmt, text), SQL_SUCCESS) << diags(stmt);
    } else {
      ASSERT_EQ(SQLPrepare(stmt, sql(text), SQL_NTS), SQL_SUCCESS);
      ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diags(stmt);
    }
    std::string got;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) got += column_text(stmt, 1);
    EXPECT_EQ(got, "345");
    // Closing the cursor lets the next pass execute on the same handle.
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

// pg_prepared_statements shows only this session's prepared statements. scalar's direct execution
// on another handle adds none, so the count of 1 is `stmt` alone.
TEST_F(parameters_test, a_prepared_statement_is_prepared_once_on_the_server) {
  SQLINTEGER id = 0;
  ASSERT_EQ(SQLPrepare(stmt, sql("SELECT ? + 1"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(bind(1, SQL_C_SLONG, SQL_INTEGER, &id, 0, nullptr), SQL_SUCCESS);
  // id changes after binding. The bound address is read at each SQLExecute, so the values 0 to 4
  // come back as 1 to 5.
  for (id = 0; id < 5; ++id) {
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diags(stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(column_text(stmt, 1), std::to_string(id + 1));
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM pg_prepared_statements"), "1");
  // A new text replaces the server's statement; freeing the handle removes it.
  ASSERT_EQ(SQLPrepare(stmt, sql("SELECT ? * 2"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diags(stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(scalar("SELECT count(*) FROM pg_prepared_statements"), "1");
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  // A new handle takes the place of the freed one, since the rest of the test and the fixture
  // still use `stmt`.
  stmt = new_stmt();
  scalar("SELECT 1");  // the deallocation goes out with the next request
  EXPECT_EQ(scalar("SELECT count(*) FROM pg_prepared_statements"), "0");
}

TEST_F(parameters_test, values_keep_the_kind_the_application_bound) {
  struct typed_case {
    const char* text;
    SQLSMALLINT c_type, sql_type;
    std::vector<unsigned char> first, second;
    const char* expected;
  };
  char decimal[] = "2.5";
  // The counts rest on the type. As double or numeric, g > 2.5 keeps 3, 4 and 5, giving 3. Rounded
  // to the integer 3, it would keep only 4 and 5, giving 2.
  const std::vector<typed_case> cases = {
      // The statement alone would make the parameter an integer and round 2.5.
      {"SELECT count(*) FROM generate_series(1, 5) g WHERE g > ?", SQL_C_DOUBLE, SQL_DOUBLE, bytes_of(2.5), {}, "3"},
      {"SELECT count(*) FROM generate_series(1, 5) g WHERE g > ?", SQL_C_CHAR, SQL_NUMERIC,
       std::vector<unsigned char>(decimal, decimal + 4), {}, "3"},
      {"SELECT ? + 1", SQL_C_DOUBLE, SQL_DOUBLE, bytes_of(0.5), {}, "1.5"},
      {"SELECT ? - ?", SQL_C_SLONG, SQL_INTEGER, bytes_of<SQLINTEGER>(5), bytes_of<SQLINTEGER>(-3), "8"},
      // Character data takes the type of its place, as a literal would.
      {"SELECT ? + 1", SQL_C_CHAR, SQL_VARCHAR, text_bytes("41"), {}, "42"},
  };
  for (const typed_case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<unsigned char> first = c.first, second = c.second;
    SQLLEN nts = SQL_NTS;
    // Only character data needs a length; the other C types have a fixed size.
    SQLLEN* length = c.c_type == SQL_C_CHAR ? &nts : nullptr;
    ASSERT_EQ(bind(1, c.c_type, c.sql_type, first.data(), static_cast<SQLLEN>(first.size()), length, 10, 2),
              SQL_SUCCESS);
    if (!second.empty()) {
      // A buffer length of 0 and no indicator are enough here, because SQL_C_SLONG has a fixed
      // size. The case "SELECT ? - ?" computes 5 - (-3) = 8.
      ASSERT_EQ(bind(2, c.c_type, c.sql_type, second.data(), 0, nullptr), SQL_SUCCESS);
    }
    ASSERT_EQ(exec(stmt, c.text), SQL_SUCCESS) << diags(stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(column_text(stmt, 1), c.expected);
    // Closes the cursor and drops both bindings, so the next case starts with nothing bound.
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  }
}

TEST_F(parameters_test, preparing_again_follows_a_changed_table) {
  run("DROP TABLE IF EXISTS param_retyped; CREATE TABLE param_retyped (v int4)");
  const char* text = "INSERT INTO param_retyped VALUES (?)";
  char five[] = "5";
  SQLLEN nts = SQL_NTS;
  // sizeof five is 2, counting the terminator. SQL_NTS marks where the value ends.
  ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, five, sizeof five, &nts), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(stmt, sql(text), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diags(stmt);
  SQLHSTMT other = new_stmt();
  // Run on a separate handle so that `stmt` keeps its prepared text and its binding.
  ASSERT_EQ(exec(other, "DROP TABLE param_retyped; CREATE TABLE param_retyped (v float8)"), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, other);
  char tenth[] = "0.1";
  ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, tenth, sizeof tenth, &nts), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(stmt, sql(text), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diags(stmt);
  // Storing 0.1 as "0.1" shows that the second SQLPrepare used the float8 column and not the int4
  // one.
  EXPECT_EQ(scalar("SELECT v::text FROM param_retyped"), "0.1");
}

TEST_F(parameters_test, a_prepared_statement_follows_a_change_of_its_table) {
  run("DROP TABLE IF EXISTS param_changing; CREATE TABLE param_changing (id int); INSERT INTO param_changing VALUES (1)");
  SQLINTEGER id = 1;
  ASSERT_EQ(bind(1, SQL_C_SLONG, SQL_INTEGER, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(stmt, sql("SELECT * FROM param_changing WHERE id = ?"), SQL_NTS), SQL_SUCCESS);
  // The first pass sees one column. Between passes another handle adds a column, and the same
  // prepared statement run again must report both.
  for (SQLSMALLINT expected_columns : {1, 2}) {
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diags(stmt);
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, expected_columns);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLFreeStmt(stmt, SQL_CLOSE);
    if (expected_columns == 1) {
      SQLHSTMT other = new_stmt();
      ASSERT_EQ(exec(other, "ALTER TABLE param_changing ADD COLUMN extra text DEFAULT 'x'"), SQL_SUCCESS);
      SQLFreeHandle(SQL_HANDLE_STMT, other);
    }
  }
}

// The same with a value sent at execution: the statement prepared again gets the value, not a
// NULL in its place.
TEST_F(parameters_test, a_prepared_statement_follows_a_change_of_its_table_with_a_value_sent_at_execution) {
  run("DROP TABLE IF EXISTS param_changing_dae; CREATE TABLE param_changing_dae (name text); "
      "INSERT INTO param_changing_dae VALUES ('one')");
  // Marks parameter 1 as sent at execution. The test then sends its value with SQLPutData.
  SQLLEN at_execution = SQL_LEN_DATA_AT_EXEC(0);
  // The pointer value 1 names no buffer. Here it serves only as the token SQLParamData can hand
  // back.
  ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_VARCHAR, reinterpret_cast<SQLPOINTER>(1), 0, &at_execution), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(stmt, sql("SELECT * FROM param_changing_dae WHERE name = ?"), SQL_NTS), SQL_SUCCESS);
  for (SQLSMALLINT expected_columns : {1, 2}) {
    SQLPOINTER token = nullptr;
    // The expected sequence is: SQLExecute asks for data, the first SQLParamData names the
    // parameter, SQLPutData sends "one", and the second SQLParamData runs the statement.
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << diags(stmt);
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << diags(stmt);
    char one[] = "one";
    ASSERT_EQ(SQLPutData(stmt, one, SQL_NTS), SQL_SUCCESS) << diags(stmt);
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << diags(stmt);
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, expected_columns);
    // The WHERE clause matches only if "one" arrived, so a NULL in its place would leave no row.
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << "the row matching the value";
    SQLFreeStmt(stmt, SQL_CLOSE);
    if (expected_columns == 1) {
      SQLHSTMT other = new_stmt();
      ASSERT_EQ(exec(other, "ALTER TABLE param_changing_dae ADD COLUMN extra text DEFAULT 'x'"), SQL_SUCCESS);
      SQLFreeHandle(SQL_HANDLE_STMT, other);
    }
  }
}

// A text the server rejects must leave a single diagnostic record with the server's SQLSTATE,
// 42703 for an unknown column.
TEST_F(parameters_test, a_statement_the_server_cannot_prepare_reports_its_own_error_once) {
  SQLINTEGER id = 1;
  ASSERT_EQ(bind(1, SQL_C_SLONG, SQL_INTEGER, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "SELECT no_such_column FROM (SELECT ?) x"), SQL_ERROR);
  const auto records = all_diags(SQL_HANDLE_STMT, stmt);
  ASSERT_EQ(records.size(), 1u) << diags(stmt);
  EXPECT_EQ(records[0].sqlstate, "42703");
  // The statement still works with a good text.
  ASSERT_EQ(exec(stmt, "SELECT ? * 10"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  // id is still bound as 1, so the same handle with a good text gives 1 × 10.
  EXPECT_EQ(column_text(stmt, 1), "10");
}

TEST_F(parameters_test, max_rows_limits_row_returning_statements_only) {
  run("DROP TABLE IF EXISTS param_limit; CREATE TABLE param_limit (v int)");
  // The row limit of 2 stays on `stmt` for every case below.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
  struct limit_case {
    const char* text;
    int rows;
  };
  for (const limit_case& c : std::vector<limit_case>{{"SELECT g FROM generate_series(1, 5) g", 2},
                                                     {"SELECT g FROM generate_series(1, 5) g; -- done", 2},
                                                     {"SELECT g FROM generate_series(1, 5) g LIMIT 4", 4},
                                                     {"VALUES (1), (2), (3)", 2},
                                                     {"SELECT g FROM generate_series(1, 5) g WHERE g > ?", 2}}) {
    SCOPED_TRACE(c.text);
    SQLINTEGER zero = 0;
    ASSERT_EQ(bind(1, SQL_C_SLONG, SQL_INTEGER, &zero, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(exec(stmt, c.text), SQL_SUCCESS) << diags(stmt);
    int rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) ++rows;
    EXPECT_EQ(rows, c.rows);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  // An INSERT is not a query: no LIMIT is written into it.
  ASSERT_EQ(exec(stmt, "INSERT INTO param_limit SELECT g FROM generate_series(1, 5) g"), SQL_SUCCESS) << diags(stmt);
  SQLLEN count = 0;
  ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  // All 5 rows are counted, so MAX_ROWS did not cut the INSERT.
  EXPECT_EQ(count, 5);
}

TEST_F(parameters_test, calls_fill_output_parameters) {
  // With a = -5 and b = 7 the procedure sets b to 2 and c to 'sum 2'.
  run("CREATE OR REPLACE PROCEDURE param_proc(IN a int, INOUT b int, OUT c text) LANGUAGE plpgsql AS "
      "$$ BEGIN b := a + b; c := 'sum ' || b; END $$");
  run("CREATE OR REPLACE FUNCTION param_func(a int) RETURNS int LANGUAGE sql AS 'SELECT a * 3'");
  SQLINTEGER a = -5, b = 7, result = 0;
  char c[32] = "unchanged";
  SQLLEN b_ind = 0, c_ind = 0, r_ind = 0;
  ASSERT_EQ(bind(1, SQL_C_SLONG, SQL_INTEGER, &a, 0, nullptr), SQL_SUCCESS);
  // b is both sent and overwritten, and b_ind receives its length or NULL.
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b, 0, &b_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, c, sizeof c, &c_ind), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "{call param_proc(?, ?, ?)}"), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(b, 2);
  EXPECT_STREQ(c, "sum 2");
  // The returned length leaves out the terminator: "sum 2" is 5.
  EXPECT_EQ(c_ind, 5);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  // The result of a function comes as parameter 1; a constant argument stays in the text.
  a = 4;
  // In the {?= call} form the return value takes parameter 1, so the function's argument is
  // parameter 2, and 4 × 3 = 12.
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &result, 0, &r_ind), SQL_SUCCESS);
  ASSERT_EQ(bind(2, SQL_C_SLONG, SQL_INTEGER, &a, 0, nullptr), SQL_SUCCESS);
  SQLSMALLINT params = 0;
  ASSERT_EQ(SQLPrepare(stmt, sql("{?= call param_func(?)}"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLNumParams(stmt, &params), SQL_SUCCESS);
  EXPECT_EQ(params, 2);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(result, 12);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  // Parameter 1 bound here is replaced further down by the input-output binding of a.
  b = 1;
  ASSERT_EQ(bind(1, SQL_C_SLONG, SQL_INTEGER, &b, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, c, sizeof c, &c_ind), SQL_SUCCESS);
  // A negative value after a minus sign in the text must not start a comment.
  a = -3;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &b_ind), SQL_SUCCESS);
  // Parameter 3 is not bound after the reset, and parameter 2 is output only.
  ASSERT_EQ(exec(stmt, "{call param_proc(10-?, ?, ?)}"), SQL_ERROR);  // b has no INOUT marker here
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  b = 0;
  ASSERT_EQ(bind(1, SQL_C_SLONG, SQL_INTEGER, &a, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b, 0, &b_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, c, sizeof c, &c_ind), SQL_SUCCESS);
  // With a = -3 the first argument is 10 - (-3) = 13. Since b is 0, the procedure gives b = 13 and
  // c = 'sum 13'.
  ASSERT_EQ(exec(stmt, "{call param_proc(10-?, ?, ?)}"), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(b, 13);
  EXPECT_STREQ(c, "sum 13");
}

}  // namespace
