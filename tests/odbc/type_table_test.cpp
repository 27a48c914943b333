// One table with a column of every type the driver maps: what SQLColumns, SQLDescribeCol,
// SQLColAttribute and SQLDescribeParam say of each column, and that a parameter bound with
// the type SQLDescribeParam gave stores a NULL into its column. Then the values of the types
// whose description decides whether they can be fetched at all.
#include <string>
#include <vector>

#include "odbc_fixture.h"

namespace {

// The size SQLDescribeParam gives a parameter whose type sets no bound: not known.
constexpr SQLULEN unbounded = 0;
constexpr SQLULEN long_size = 2147483647;

struct type_case {
  const char* column_type;  // as CREATE TABLE takes it
  const char* type_name;    // the server's name for it
  SQLSMALLINT data_type;    // of the column
  SQLULEN size;
  SQLSMALLINT param_type;   // of a parameter that an INSERT puts in the column
  SQLULEN param_size;
};

const type_case type_table[] = {
    {"bool", "bool", SQL_TINYINT, 3, SQL_BIT, 1},
    {"bytea", "bytea", SQL_LONGVARBINARY, long_size, SQL_LONGVARBINARY, unbounded},
    {"\"char\"", "char", SQL_CHAR, 1, SQL_CHAR, 1},
    {"name", "name", SQL_VARCHAR, 64, SQL_VARCHAR, 64},
    {"int8", "int8", SQL_BIGINT, 19, SQL_BIGINT, 19},
    {"int2", "int2", SQL_SMALLINT, 5, SQL_SMALLINT, 5},
    {"int4", "int4", SQL_INTEGER, 10, SQL_INTEGER, 10},
    {"regproc", "regproc", SQL_VARCHAR, 1024, SQL_VARCHAR, 1024},
    {"text", "text", SQL_LONGVARCHAR, long_size, SQL_LONGVARCHAR, unbounded},
    {"oid", "oid", SQL_BIGINT, 10, SQL_BIGINT, 10},
    {"tid", "tid", SQL_VARCHAR, 18, SQL_VARCHAR, 18},
    {"xid", "xid", SQL_BIGINT, 10, SQL_BIGINT, 10},
    {"cid", "cid", SQL_BIGINT, 10, SQL_BIGINT, 10},
    {"xml", "xml", SQL_LONGVARCHAR, long_size, SQL_LONGVARCHAR, unbounded},
    {"float4", "float4", SQL_REAL, 24, SQL_REAL, 24},
    {"float8", "float8", SQL_DOUBLE, 53, SQL_DOUBLE, 53},
    {"money", "money", SQL_VARCHAR, 32, SQL_VARCHAR, 32},
    {"\"char\"[]", "_char", SQL_LONGVARCHAR, long_size, SQL_LONGVARCHAR, unbounded},
    {"name[]", "_name", SQL_LONGVARCHAR, long_size, SQL_LONGVARCHAR, unbounded},
    {"int2[]", "_int2", SQL_LONGVARCHAR, long_size, SQL_LONGVARCHAR, unbounded},
    {"text[]", "_text", SQL_LONGVARCHAR, long_size, SQL_LONGVARCHAR, unbounded},
    {"bpchar[]", "_bpchar", SQL_LONGVARCHAR, long_size, SQL_LONGVARCHAR, unbounded},
    {"char(10)", "bpchar", SQL_CHAR, 10, SQL_CHAR, 10},
    {"varchar(300)", "varchar", SQL_VARCHAR, 300, SQL_VARCHAR, 300},
    {"varchar", "varchar", SQL_LONGVARCHAR, long_size, SQL_LONGVARCHAR, unbounded},
    {"date", "date", SQL_TYPE_DATE, 10, SQL_TYPE_DATE, 10},
    {"time", "time", SQL_TYPE_TIME, 15, SQL_TYPE_TIME, 15},
    {"timestamp", "timestamp", SQL_TYPE_TIMESTAMP, 26, SQL_TYPE_TIMESTAMP, 26},
    {"timestamptz", "timestamptz", SQL_VARCHAR, 255, SQL_VARCHAR, 255},
    {"interval", "interval", SQL_VARCHAR, 100, SQL_VARCHAR, 100},
    {"bit(8)", "bit", SQL_CHAR, 8, SQL_CHAR, 8},
    {"varbit(16)", "varbit", SQL_VARCHAR, 16, SQL_VARCHAR, 16},
    {"varbit", "varbit", SQL_LONGVARCHAR, long_size, SQL_LONGVARCHAR, unbounded},
    {"numeric(10,2)", "numeric", SQL_NUMERIC, 10, SQL_NUMERIC, 10},
    {"regtype", "regtype", SQL_VARCHAR, 1024, SQL_VARCHAR, 1024},
    {"regclass", "regclass", SQL_VARCHAR, 1024, SQL_VARCHAR, 1024},
    {"uuid", "uuid", SQL_CHAR, 36, SQL_CHAR, 36},
    {"pg_lsn", "pg_lsn", SQL_VARCHAR, 32, SQL_VARCHAR, 32},
    {"tsvector", "tsvector", SQL_LONGVARCHAR, long_size, SQL_LONGVARCHAR, unbounded},
    {"jsonb", "jsonb", SQL_LONGVARCHAR, long_size, SQL_LONGVARCHAR, unbounded},
    {"int4[]", "_int4", SQL_LONGVARCHAR, long_size, SQL_LONGVARCHAR, unbounded},
};
constexpr std::size_t type_count = std::size(type_table);

std::string column_name(std::size_t i) { return "c" + std::to_string(i); }

class TypeMatrixTable : public connected_test {
 protected:
  std::string table;  // this test's table, with a column of every type
  void SetUp() override {
    connected_test::SetUp();
    if (IsSkipped()) return;
    // A table of the test's own: CTest runs the tests of this suite side by side.
    table = "every_type_" + std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->line());
    std::string ddl = "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (";
    for (std::size_t i = 0; i < type_count; ++i)
      ddl += (i == 0 ? "" : ", ") + column_name(i) + " " + type_table[i].column_type;
    ASSERT_TRUE(SQL_SUCCEEDED(exec(stmt, ddl + ")"))) << diags(stmt);
  }
  void TearDown() override {
    if (stmt != SQL_NULL_HANDLE) {
      SQLFreeStmt(stmt, SQL_CLOSE);
      exec(stmt, "DROP TABLE IF EXISTS " + table);
    }
    connected_test::TearDown();
  }

  std::string text_attribute(SQLUSMALLINT column, SQLUSMALLINT field) {
    char buffer[64] = {0};
    EXPECT_EQ(SQLColAttribute(stmt, column, field, buffer, sizeof buffer, nullptr, nullptr), SQL_SUCCESS);
    return buffer;
  }
  SQLLEN number_attribute(SQLUSMALLINT column, SQLUSMALLINT field) {
    SQLLEN n = -1;
    EXPECT_EQ(SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &n), SQL_SUCCESS);
    return n;
  }
};

TEST_F(TypeMatrixTable, ColumnsDescribeEveryTypeAlikeUnderTheServersName) {
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, sql(table), SQL_NTS, nullptr, 0), SQL_SUCCESS)
      << diags(stmt);
  for (std::size_t i = 0; i < type_count; ++i) {
    const type_case& t = type_table[i];
    SCOPED_TRACE(t.column_type);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
    char name[64] = {0}, type_name[64] = {0};
    SQLSMALLINT data_type = 0;
    SQLINTEGER size = 0;
    SQLLEN ind = 0;
    SQLGetData(stmt, 4, SQL_C_CHAR, name, sizeof name, &ind);
    SQLGetData(stmt, 5, SQL_C_SSHORT, &data_type, 0, &ind);
    SQLGetData(stmt, 6, SQL_C_CHAR, type_name, sizeof type_name, &ind);
    SQLGetData(stmt, 7, SQL_C_SLONG, &size, 0, &ind);
    EXPECT_EQ(name, column_name(i));
    EXPECT_EQ(data_type, t.data_type);
    EXPECT_STREQ(type_name, t.type_name);
    EXPECT_EQ(static_cast<SQLULEN>(size), t.size);
  }
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  SQLFreeStmt(stmt, SQL_CLOSE);

  ASSERT_EQ(exec(stmt, "SELECT * FROM " + table), SQL_SUCCESS) << diags(stmt);
  for (std::size_t i = 0; i < type_count; ++i) {
    const type_case& t = type_table[i];
    SCOPED_TRACE(t.column_type);
    const auto column = static_cast<SQLUSMALLINT>(i + 1);
    SQLSMALLINT data_type = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, column, nullptr, 0, nullptr, &data_type, &size, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(data_type, t.data_type);
    EXPECT_EQ(size, t.size);
    EXPECT_EQ(text_attribute(column, SQL_DESC_TYPE_NAME), t.type_name);
    EXPECT_EQ(text_attribute(column, SQL_DESC_LOCAL_TYPE_NAME), t.type_name);
  }
}

// Each parameter of an INSERT naming its columns is described from the column it fills; bound
// with the type and size described, a NULL goes into every one of them.
TEST_F(TypeMatrixTable, ParametersBoundAsDescribedTakeNull) {
  std::string columns, markers;
  for (std::size_t i = 0; i < type_count; ++i) {
    columns += (i == 0 ? "" : ", ") + column_name(i);
    markers += i == 0 ? "?" : ", ?";
  }
  ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO " + table + " (" + columns + ") VALUES (" + markers + ")"), SQL_NTS),
            SQL_SUCCESS)
      << diags(stmt);
  SQLLEN null_indicator = SQL_NULL_DATA;
  for (std::size_t i = 0; i < type_count; ++i) {
    const type_case& t = type_table[i];
    SCOPED_TRACE(t.column_type);
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeParam(stmt, number, &type, &size, &digits, &nullable), SQL_SUCCESS) << diags(stmt);
    EXPECT_EQ(type, t.param_type);
    EXPECT_EQ(size, t.param_size);
    ASSERT_EQ(SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, type, size, digits, nullptr, 0,
                               &null_indicator),
              SQL_SUCCESS)
        << diags(stmt);
  }
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diags(stmt);
  // A NULL needs no type: bound as an integer, it still goes into every column.
  for (std::size_t i = 0; i < type_count; ++i)
    ASSERT_EQ(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0,
                               0, nullptr, 0, &null_indicator),
              SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << diags(stmt);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  ASSERT_EQ(exec(stmt, "SELECT count(*) FROM " + table + " WHERE " + table + " IS NULL"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLINTEGER rows = 0;
  SQLGetData(stmt, 1, SQL_C_SLONG, &rows, 0, nullptr);
  EXPECT_EQ(rows, 2);
}

// Floating-point numbers count their precision in bits, and their display size holds every
// digit the server writes; the same in every description.
TEST_F(TypeMatrixTable, FloatsGiveSizesThatHoldEveryDigit) {
  struct float_case {
    const char* type;
    SQLSMALLINT data_type;
    SQLLEN bits, display;
  };
  for (const float_case& f : {float_case{"float4", SQL_REAL, 24, 14}, float_case{"float8", SQL_DOUBLE, 53, 24}}) {
    SCOPED_TRACE(f.type);
    ASSERT_EQ(SQLGetTypeInfo(stmt, f.data_type), SQL_SUCCESS) << diags(stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLINTEGER size = 0, radix = 0;
    SQLLEN ind = 0;
    SQLGetData(stmt, 3, SQL_C_SLONG, &size, 0, &ind);
    SQLGetData(stmt, 18, SQL_C_SLONG, &radix, 0, &ind);
    EXPECT_EQ(size, f.bits);
    EXPECT_EQ(radix, 2);
    SQLFreeStmt(stmt, SQL_CLOSE);

    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, sql(table), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    SQLSMALLINT data_type = 0, digits = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      SQLGetData(stmt, 5, SQL_C_SSHORT, &data_type, 0, &ind);
      if (data_type != f.data_type) continue;
      SQLGetData(stmt, 9, SQL_C_SSHORT, &digits, 0, &ind);
      EXPECT_EQ(ind, SQL_NULL_DATA);  // no decimal digits
      SQLGetData(stmt, 10, SQL_C_SLONG, &radix, 0, &ind);
      EXPECT_EQ(radix, 2);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);

    ASSERT_EQ(exec(stmt, std::string("SELECT 0.1::") + f.type + " + 0.2::" + f.type), SQL_SUCCESS);
    EXPECT_EQ(number_attribute(1, SQL_DESC_PRECISION), f.bits);
    EXPECT_EQ(number_attribute(1, SQL_DESC_LENGTH), f.bits);
    EXPECT_EQ(number_attribute(1, SQL_DESC_NUM_PREC_RADIX), 2);
    EXPECT_EQ(number_attribute(1, SQL_DESC_DISPLAY_SIZE), f.display);
    // A buffer of the display size holds the server's text whole.
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    std::vector<char> text(static_cast<std::size_t>(f.display) + 1);
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text.data(), static_cast<SQLLEN>(text.size()), &length), SQL_SUCCESS);
    EXPECT_STREQ(text.data(), f.data_type == SQL_DOUBLE ? "0.30000000000000004" : "0.3");
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

// Object references arrive as names, object identifiers up to 4294967295: both fetch as the
// type they are described as.
TEST_F(TypeMatrixTable, ReferencesAndIdentifiersFetchAsDescribed) {
  ASSERT_EQ(exec(stmt, "SELECT pg_typeof(1), 'pg_class'::regclass, 'now'::regproc, 4294967295::oid, "
                       "'4294967295'::xid, '2147483648'::cid"),
            SQL_SUCCESS)
      << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  const char* names[] = {"integer", "pg_class", "now"};
  for (SQLUSMALLINT c = 1; c <= 3; ++c) {
    char text[64] = {0};
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, c, SQL_C_DEFAULT, text, sizeof text, &ind), SQL_SUCCESS) << diags(stmt);
    EXPECT_STREQ(text, names[c - 1]);
  }
  const SQLBIGINT numbers[] = {4294967295, 4294967295, 2147483648};
  for (SQLUSMALLINT c = 4; c <= 6; ++c) {
    SQLBIGINT n = 0;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, c, SQL_C_DEFAULT, &n, sizeof n, &ind), SQL_SUCCESS) << diags(stmt);
    EXPECT_EQ(n, numbers[c - 4]);
  }
}

}  // namespace
