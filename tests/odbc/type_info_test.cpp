// SQLGetTypeInfo through the driver manager: every row agrees with the description of a column
// declared with it (under the settings that change descriptions and in ODBC 2), the order of
// the rows, a single type asked for, and the driver-built result read through every fetch path.
#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "odbc_fixture.h"

namespace {

// The columns of the answer, numbered from 1.
enum column : SQLUSMALLINT {
  // Each value is the 1-based column number of the answer, passed straight to SQLGetData,
  // SQLBindCol and SQLColAttribute; column_count aliases the last one, giving 19 columns.
  type_name = 1, data_type, column_size, literal_prefix, literal_suffix, create_params,
  nullable, case_sensitive, searchable, unsigned_attribute, fixed_prec_scale,
  auto_unique_value, local_type_name, minimum_scale, maximum_scale, sql_data_type,
  sql_datetime_sub, num_prec_radix, interval_precision, column_count = interval_precision
};

using value = std::optional<std::string>;
using row = std::vector<value>;

// Rows are 0-based vectors, so column c sits at index c - 1; r must hold every column, which
// read_rows ensures by pushing column_count values per row.
const value& at(const row& r, column c) { return r[c - 1u]; }
// A NULL reads as "<NULL>", so expected NULLs can be written as that string and compared with
// ordinary text.
std::string text(const row& r, column c) { return at(r, c).value_or("<NULL>"); }
// A NULL becomes -999 instead of reaching std::stol, which throws on text that is not a number.
long number(const row& r, column c) { return at(r, c) ? std::stol(*at(r, c)) : -999; }
// Keeps the row order, so comparing the result with a list also checks the order of TYPE_NAMEs.
std::vector<std::string> names(const std::vector<row>& rows) {
  std::vector<std::string> out;
  for (const row& r : rows) out.push_back(text(r, type_name));
  return out;
}

// The ODBC 3 code of a date or time type given by either version's code.
long odbc3_code(long t) { return t >= SQL_DATE && t <= SQL_TIMESTAMP ? t + 82 : t; }

// Every SQL type code an application may ask for.
std::vector<SQLSMALLINT> sql_type_codes() {
  // The core codes are contiguous from SQL_GUID (-11) up to SQL_VARCHAR (12); 0 in that range is
  // SQL_ALL_TYPES, which asks for all rows rather than for one type.
  std::vector<SQLSMALLINT> codes;
  for (SQLSMALLINT t = SQL_GUID; t <= SQL_VARCHAR; ++t)
    if (t != SQL_ALL_TYPES) codes.push_back(t);
  // The ODBC 3 date and time codes 91 to 93 lie outside the contiguous range and are added one by
  // one.
  for (SQLSMALLINT t : {SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP}) codes.push_back(t);
  // The interval codes are contiguous from SQL_INTERVAL_YEAR to SQL_INTERVAL_MINUTE_TO_SECOND.
  for (SQLSMALLINT t = SQL_INTERVAL_YEAR; t <= SQL_INTERVAL_MINUTE_TO_SECOND; ++t) codes.push_back(t);
  return codes;
}

// Adds a connection made with a chosen ODBC version and settings, plus helpers that read a
// type-info answer into rows of text; every helper works on the shared stmt.
class TypeInfoBase : public odbc_test {
 protected:
  // Connects with the given ODBC version and connection-string settings.
  void connect(SQLINTEGER version, const std::string& extra) {
    // The ODBC version is an environment attribute that a driver manager refuses to change while a
    // connection handle exists on the environment, so the handle is freed first and allocated
    // again afterwards; for ODBC 3 the existing handle is kept.
    if (version != SQL_OV_ODBC3) {
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      // The attribute's integer value travels in the pointer argument, hence the cast through a
      // pointer-sized integer.
      ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(version)), 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    // extra holds driver settings such as "OldDate=1;" that are added to the connection string.
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust(), extra)), SQL_SUCCESS) << dbc_diags();
    stmt = new_stmt();
  }

  // Reads one column of the current row as text; the value must fit in 255 bytes plus terminator,
  // or the call returns something other than SQL_SUCCESS and the expectation fails.
  value get_text(SQLUSMALLINT c) {
    char buffer[256] = {0};
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    EXPECT_EQ(rc, SQL_SUCCESS) << "column " << c << ": " << diags(stmt);
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    // The indicator gives the byte length, so the string is built from exactly that many bytes; a
    // NULL yields nullopt instead.
    return std::string(buffer, static_cast<std::size_t>(indicator));
  }

  // Fetches the rest of the result, every value as text.
  std::vector<row> read_rows() {
    std::vector<row> rows;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
      row r;
      for (SQLUSMALLINT c = 1; c <= column_count; ++c) r.push_back(get_text(c));
      rows.push_back(std::move(r));
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << diags(stmt);
    return rows;
  }

  // Runs the catalog call, reads all its rows in the driver's order, and closes the cursor so the
  // same stmt can take the next request.
  std::vector<row> type_info(SQLSMALLINT type) {
    EXPECT_EQ(SQLGetTypeInfo(stmt, type), SQL_SUCCESS) << diags(stmt);
    std::vector<row> rows = read_rows();
    // SQL_CLOSE only closes the cursor; the statement handle stays allocated for the next call.
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    return rows;
  }

  // Numeric attributes arrive through the last pointer; -12345 remains if the driver writes
  // nothing there.
  SQLLEN number_attribute(SQLUSMALLINT c, SQLUSMALLINT field) {
    SQLLEN n = -12345;
    EXPECT_EQ(SQLColAttribute(stmt, c, field, nullptr, 0, nullptr, &n), SQL_SUCCESS) << diags(stmt);
    return n;
  }
  // Character attributes arrive in the buffer; because it is zero-filled, an attribute the driver
  // leaves unwritten reads as an empty string.
  std::string text_attribute(SQLUSMALLINT c, SQLUSMALLINT field) {
    char buffer[128] = {0};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLColAttribute(stmt, c, field, buffer, sizeof buffer, &length, nullptr), SQL_SUCCESS) << diags(stmt);
    return buffer;
  }

  // Allocated by connect; every helper and test in the derived fixtures uses it.
  SQLHSTMT stmt = SQL_NULL_HANDLE;
};

// --- the table under the settings that change how columns are described ----------------------

struct settings {
  // Also serves as the test-name suffix and as the printed parameter.
  const char* label;
  // Value for SQL_ATTR_ODBC_VERSION.
  SQLINTEGER version;
  // Driver settings added to the connection string; empty for the defaults.
  const char* extra;
};
// googletest finds this overload, so failure messages show the label rather than the struct's raw
// bytes.
void PrintTo(const settings& s, std::ostream* out) { *out << s.label; }

class TypeInfoUnder : public TypeInfoBase, public ::testing::WithParamInterface<settings> {
 protected:
  // The base SetUp may skip the test; connecting after a skip would still run, so the check comes
  // first.
  void SetUp() override {
    TypeInfoBase::SetUp();
    if (IsSkipped()) return;
    connect(GetParam().version, GetParam().extra);
  }
};

// The declaration a row offers: its name with the largest parameters it allows.
std::string declaration(const row& r) {
  // Examples, using the values AttributesOfSomeTypes expects: "max. length" with COLUMN_SIZE
  // 10485760 gives varchar(10485760); "precision,scale" with 1000 and 1000 gives
  // numeric(1000,1000); "precision" with MAXIMUM_SCALE 6 gives time(6).
  const std::string name = text(r, type_name);
  if (!at(r, create_params)) return name;
  const std::string params = *at(r, create_params);
  if (params == "max. length") return name + "(" + text(r, column_size) + ")";
  if (params == "precision,scale")
    return name + "(" + text(r, column_size) + "," + text(r, maximum_scale) + ")";
  // the digits of a fraction of seconds, when the type is described with them
  if (params == "precision") return at(r, maximum_scale) ? name + "(" + *at(r, maximum_scale) + ")" : name;
  // An unknown CREATE_PARAMS value fails the test, but the bare name is returned so the table can
  // still be created and checked.
  ADD_FAILURE() << name << ": CREATE_PARAMS " << params;
  return name;
}

// Declares one column per row, named c1, c2 and so on, then compares each column's description
// with the row it was declared from.
TEST_P(TypeInfoUnder, EveryRowAgreesWithTheDescriptionOfAColumnDeclaredWithIt) {
  const std::vector<row> rows = type_info(SQL_ALL_TYPES);
  // Twenty rows or more are expected from the server's types under every setting.
  ASSERT_GE(rows.size(), 20u);
  std::string create = "CREATE TEMP TABLE typeinfo_columns (";
  for (std::size_t i = 0; i < rows.size(); ++i)
    create += (i > 0 ? ", c" : "c") + std::to_string(i + 1) + " " + declaration(rows[i]);
  // On failure the whole CREATE statement is printed, so the offending declaration can be seen.
  ASSERT_EQ(exec(stmt, create + ")"), SQL_SUCCESS) << create << "\n" << diags(stmt);
  ASSERT_EQ(exec(stmt, "SELECT * FROM typeinfo_columns"), SQL_SUCCESS) << diags(stmt);
  SQLHDESC ird = SQL_NULL_HANDLE;
  // The datetime code is read later with SQLGetDescField on the implementation row descriptor.
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const row& r = rows[i];
    SCOPED_TRACE(declaration(r));
    const auto c = static_cast<SQLUSMALLINT>(i + 1);
    SQLCHAR name[64];
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nulls = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, c, name, sizeof name, &name_length, &type, &size, &digits, &nulls), SQL_SUCCESS)
        << diags(stmt);
    EXPECT_EQ(number(r, data_type), type);
    // COLUMN_SIZE is an SQLINTEGER column, while the described size is SQLULEN and can be larger,
    // so the size is capped at 2147483647 before comparing; text and bytea expect exactly that
    // cap.
    EXPECT_EQ(number(r, column_size), static_cast<long>(std::min<SQLULEN>(size, 2147483647)));
    // MAXIMUM_SCALE is NULL for types without a scale, and then the described digits are not
    // compared.
    if (at(r, maximum_scale)) {
      EXPECT_EQ(number(r, maximum_scale), digits);
    }
    // A NULL radix must match an attribute of 0; varchar, for example, has a NULL radix.
    EXPECT_EQ(at(r, num_prec_radix).value_or("0"), std::to_string(number_attribute(c, SQL_DESC_NUM_PREC_RADIX)));
    // A NULL prefix or suffix must match an empty attribute string.
    EXPECT_EQ(at(r, literal_prefix).value_or(""), text_attribute(c, SQL_DESC_LITERAL_PREFIX));
    EXPECT_EQ(at(r, literal_suffix).value_or(""), text_attribute(c, SQL_DESC_LITERAL_SUFFIX));
    // SQL_DATA_TYPE is the verbose type: for date and time types the code is SQL_DATETIME rather
    // than 91 to 93, the same as SQL_DESC_TYPE.
    EXPECT_EQ(number(r, sql_data_type), number_attribute(c, SQL_DESC_TYPE));
    SQLSMALLINT code = -1;
    ASSERT_EQ(SQLGetDescField(ird, c, SQL_DESC_DATETIME_INTERVAL_CODE, &code, 0, nullptr), SQL_SUCCESS);
    // A NULL SQL_DATETIME_SUB matches a datetime interval code of 0.
    EXPECT_EQ(at(r, sql_datetime_sub).value_or("0"), std::to_string(code));
    // No row describes an interval, so INTERVAL_PRECISION stays NULL; the next two checks hold for
    // every row.
    EXPECT_FALSE(at(r, interval_precision));
    EXPECT_EQ(number(r, nullable), SQL_NULLABLE);
    EXPECT_TRUE(at(r, local_type_name));
  }
}

// The SQL type each server type maps to most closely: when it is among the rows of its
// DATA_TYPE, it comes first.
const std::map<long, std::string> closest_types = {
    {SQL_TINYINT, "bool"},       {SQL_SMALLINT, "int2"},    {SQL_INTEGER, "int4"},
    {SQL_BIGINT, "int8"},        {SQL_NUMERIC, "numeric"},  {SQL_REAL, "float4"},
    {SQL_DOUBLE, "float8"},      {SQL_CHAR, "bpchar"},      {SQL_VARCHAR, "varchar"},
    {SQL_LONGVARCHAR, "text"},   {SQL_LONGVARBINARY, "bytea"}, {SQL_TYPE_DATE, "date"},
    {SQL_TYPE_TIME, "time"},     {SQL_TYPE_TIMESTAMP, "timestamp"},
};

// Checks that rows are sorted by the DATA_TYPE they report, that the closest server type leads its
// group, and that no name repeats.
TEST_P(TypeInfoUnder, RowsComeByDataTypeTheClosestTypeFirst) {
  const std::vector<row> rows = type_info(SQL_ALL_TYPES);
  ASSERT_FALSE(rows.empty());
  std::map<long, std::vector<std::string>> groups;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      // The order is checked on the reported codes, so under ODBC 2 the date types sort by 9 to
      // 11.
      EXPECT_LE(number(rows[i - 1], data_type), number(rows[i], data_type)) << text(rows[i], type_name);
    }
    // Groups use the ODBC 3 code so that closest_types, whose keys are ODBC 3 codes, also applies
    // under ODBC 2; for example "date" reported as 9 becomes 9 + 82 = 91, SQL_TYPE_DATE.
    groups[odbc3_code(number(rows[i], data_type))].push_back(text(rows[i], type_name));
  }
  for (const auto& [type, group] : groups) {
    const auto closest = closest_types.find(type);
    if (closest == closest_types.end()) continue;
    // Some settings report a type under another code, so a closest type absent from its group is
    // not a failure; only its place is checked when present.
    if (std::find(group.begin(), group.end(), closest->second) != group.end()) {
      EXPECT_EQ(group.front(), closest->second) << "DATA_TYPE " << type;
    }
  }
  // Every type name is listed once.
  std::vector<std::string> all = names(rows);
  // After sorting, equal names are neighbours, and adjacent_find returns end only when no two
  // neighbours are equal.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

// For every code, the single-type answer must equal, in content and order, the rows of the full
// answer that share its ODBC 3 code.
TEST_P(TypeInfoUnder, EachTypeAskedAloneGivesTheRowsOfItsDataType) {
  const std::vector<row> all = type_info(SQL_ALL_TYPES);
  std::vector<SQLSMALLINT> codes = sql_type_codes();
  for (SQLSMALLINT t : {SQL_DATE, SQL_TIME, SQL_TIMESTAMP}) codes.push_back(t);
  for (SQLSMALLINT t : codes) {
    SCOPED_TRACE("type " + std::to_string(t));
    std::vector<row> expected;
    for (const row& r : all)
      if (odbc3_code(number(r, data_type)) == odbc3_code(t)) expected.push_back(r);
    // type_info closes the cursor after each request, so one statement serves every code in turn.
    EXPECT_EQ(type_info(t), expected);
  }
}

// The date and time types are reported by the codes of the application's ODBC version.
TEST_P(TypeInfoUnder, DateAndTimeTypesHaveTheApplicationsCodes) {
  // The codes asked for and expected depend on the version the connection was made with.
  const bool odbc2 = GetParam().version == SQL_OV_ODBC2;
  struct date_case {
    SQLSMALLINT odbc2_code, odbc3_code, subcode;
    const char* name;
  };
  for (const date_case& d : {date_case{SQL_DATE, SQL_TYPE_DATE, SQL_CODE_DATE, "date"},
                             date_case{SQL_TIME, SQL_TYPE_TIME, SQL_CODE_TIME, "time"},
                             date_case{SQL_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_CODE_TIMESTAMP, "timestamp"}}) {
    const std::vector<row> rows = type_info(odbc2 ? d.odbc2_code : d.odbc3_code);
    // Only the TextAsVarchar setting includes OldDate; there date and time give no rows while
    // timestamp is still checked.
    if (std::string(GetParam().extra).find("OldDate") != std::string::npos && d.odbc2_code != SQL_TIMESTAMP) {
      EXPECT_TRUE(rows.empty()) << d.name;  // described as text
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << d.name;
    EXPECT_EQ(text(rows[0], type_name), d.name);
    // DATA_TYPE follows the application's version, while SQL_DATA_TYPE and SQL_DATETIME_SUB hold
    // the verbose code and subcode in both versions.
    EXPECT_EQ(number(rows[0], data_type), odbc2 ? d.odbc2_code : d.odbc3_code);
    EXPECT_EQ(number(rows[0], sql_data_type), SQL_DATETIME);
    EXPECT_EQ(number(rows[0], sql_datetime_sub), d.subcode);
  }
}

// Each test runs once per setting; the generator returns the label, giving names such as
// Settings/TypeInfoUnder.RowsComeByDataTypeTheClosestTypeFirst/Odbc2, so labels must be valid
// googletest names.
INSTANTIATE_TEST_SUITE_P(
    Settings, TypeInfoUnder,
    ::testing::Values(settings{"Defaults", SQL_OV_ODBC3, ""}, settings{"Odbc2", SQL_OV_ODBC2, ""},
                      settings{"TextAsVarchar", SQL_OV_ODBC3,
                               "DisguiseLong=1;DisguiseBytea=1;OldBool=1;MoneyAsNumeric=1;OldDate=1;"},
                      settings{"TextAsWideVarchar", SQL_OV_ODBC3, "DisguiseWLong=1;LimitLong=4000;"}),
    [](const ::testing::TestParamInfo<settings>& info) { return info.param.label; });

// --- the table with the default settings ------------------------------------------------------

class TypeInfo : public TypeInfoBase {
 protected:
  // Same skip-then-connect order as TypeInfoUnder, always ODBC 3 with no extra settings.
  void SetUp() override {
    TypeInfoBase::SetUp();
    if (IsSkipped()) return;
    connect(SQL_OV_ODBC3, "");
  }
};

// The answer must have the 19 ODBC columns with their names and types, both for the full answer
// and for codes that produce no rows.
TEST_F(TypeInfo, ResultHasTheOdbcColumnsEvenWithoutRows) {
  struct expected_column {
    const char* name;
    SQLSMALLINT type;
  };
  const std::vector<expected_column> expected = {
      {"TYPE_NAME", SQL_VARCHAR},         {"DATA_TYPE", SQL_SMALLINT},       {"COLUMN_SIZE", SQL_INTEGER},
      {"LITERAL_PREFIX", SQL_VARCHAR},    {"LITERAL_SUFFIX", SQL_VARCHAR},   {"CREATE_PARAMS", SQL_VARCHAR},
      {"NULLABLE", SQL_SMALLINT},         {"CASE_SENSITIVE", SQL_SMALLINT},  {"SEARCHABLE", SQL_SMALLINT},
      {"UNSIGNED_ATTRIBUTE", SQL_SMALLINT}, {"FIXED_PREC_SCALE", SQL_SMALLINT}, {"AUTO_UNIQUE_VALUE", SQL_SMALLINT},
      {"LOCAL_TYPE_NAME", SQL_VARCHAR},   {"MINIMUM_SCALE", SQL_SMALLINT},   {"MAXIMUM_SCALE", SQL_SMALLINT},
      {"SQL_DATA_TYPE", SQL_SMALLINT},    {"SQL_DATETIME_SUB", SQL_SMALLINT}, {"NUM_PREC_RADIX", SQL_INTEGER},
      {"INTERVAL_PRECISION", SQL_SMALLINT},
  };
  // SQL_BIT, SQL_GUID, SQL_WCHAR and the intervals have no server type described as them.
  for (SQLSMALLINT t : {SQL_ALL_TYPES, SQL_BIT, SQL_GUID, SQL_WCHAR, SQL_INTERVAL_DAY_TO_SECOND}) {
    SCOPED_TRACE("type " + std::to_string(t));
    ASSERT_EQ(SQLGetTypeInfo(stmt, t), SQL_SUCCESS) << diags(stmt);
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    // Column count must equal the 19 expected entries before any column is described.
    ASSERT_EQ(count, static_cast<SQLSMALLINT>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto c = static_cast<SQLUSMALLINT>(i + 1);
      SQLCHAR name[64] = {0};
      SQLSMALLINT length = 0, type = 0, digits = -1, nulls = -1;
      SQLULEN size = 0;
      ASSERT_EQ(SQLDescribeCol(stmt, c, name, sizeof name, &length, &type, &size, &digits, &nulls), SQL_SUCCESS);
      // The name comes from SQLDescribeCol here and from SQL_DESC_LABEL below; both must match.
      EXPECT_EQ(reinterpret_cast<char*>(name), std::string(expected[i].name));
      EXPECT_EQ(type, expected[i].type) << expected[i].name;
      EXPECT_EQ(text_attribute(c, SQL_DESC_LABEL), expected[i].name);
      EXPECT_EQ(number_attribute(c, SQL_DESC_CONCISE_TYPE), expected[i].type);
    }
    const SQLRETURN fetched = SQLFetch(stmt);
    // Only the full answer has a row to fetch; the other codes give an empty result that is still
    // fully described.
    EXPECT_EQ(fetched, t == SQL_ALL_TYPES ? SQL_SUCCESS : SQL_NO_DATA);
    // The cursor is closed so the next code can be requested on the same stmt.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  }
}

// The exact TYPE_NAMEs for each code, closest first; the last three codes expect no rows.
TEST_F(TypeInfo, ListsTheServerTypesForCreateTableClosestFirst) {
  struct listing {
    SQLSMALLINT type;
    std::vector<std::string> names;
  };
  const std::vector<listing> cases = {
      {SQL_TINYINT, {"bool"}},
      {SQL_SMALLINT, {"int2", "smallserial"}},
      {SQL_INTEGER, {"int4", "serial"}},
      {SQL_BIGINT, {"int8", "bigserial"}},
      {SQL_NUMERIC, {"numeric"}},
      {SQL_REAL, {"float4"}},
      {SQL_DOUBLE, {"float8"}},
      {SQL_CHAR, {"bpchar", "uuid"}},
      {SQL_VARCHAR, {"varchar", "timestamptz", "interval", "money"}},
      {SQL_LONGVARCHAR, {"text", "xml", "json", "jsonb"}},
      {SQL_LONGVARBINARY, {"bytea"}},
      {SQL_TYPE_DATE, {"date"}},
      {SQL_TYPE_TIME, {"time"}},
      {SQL_TYPE_TIMESTAMP, {"timestamp"}},
      {SQL_DECIMAL, {}},
      {SQL_FLOAT, {}},
      {SQL_VARBINARY, {}},
  };
  // names keeps the row order, so for example int2 must come before smallserial.
  for (const listing& l : cases) EXPECT_EQ(names(type_info(l.type)), l.names) << "type " << l.type;
}

// Rows are keyed by TYPE_NAME; RowsComeByDataTypeTheClosestTypeFirst checks that no name repeats.
TEST_F(TypeInfo, AttributesOfSomeTypes) {
  std::map<std::string, row> by_name;
  for (row& r : type_info(SQL_ALL_TYPES)) by_name[text(r, type_name)] = r;
  struct attributes {
    const char* name;
    long size;
    const char* create_params;
    long case_sensitive, searchable;
    const char* unsigned_attribute;
    long fixed_prec_scale;
    const char* auto_unique, *minimum_scale, *maximum_scale, *radix;
  };
  // Text-compared fields spell NULL this way, matching what text returns.
  const char* null = "<NULL>";
  for (const attributes& a : {
           // serial differs from int4 only in AUTO_UNIQUE_VALUE "1"; float8 has NULL scales and
           // radix 2.
           attributes{"int4", 10, null, 0, SQL_PRED_BASIC, "0", 0, "0", "0", "0", "10"},
           attributes{"serial", 10, null, 0, SQL_PRED_BASIC, "0", 0, "1", "0", "0", "10"},
           attributes{"bool", 3, null, 0, SQL_PRED_BASIC, "1", 0, "0", "0", "0", "10"},
           attributes{"numeric", 1000, "precision,scale", 0, SQL_PRED_BASIC, "0", 0, "0", "0", "1000", "10"},
           attributes{"float8", 53, null, 0, SQL_PRED_BASIC, "0", 0, "0", null, null, "2"},
           attributes{"varchar", 10485760, "max. length", 1, SQL_SEARCHABLE, null, 0, null, null, null, null},
           attributes{"text", 2147483647, null, 1, SQL_SEARCHABLE, null, 0, null, null, null, null},
           attributes{"uuid", 36, null, 0, SQL_PRED_BASIC, null, 0, null, null, null, null},
           attributes{"json", 2147483647, null, 0, SQL_PRED_NONE, null, 0, null, null, null, null},
           attributes{"bytea", 2147483647, null, 0, SQL_SEARCHABLE, null, 0, null, null, null, null},
           attributes{"time", 15, "precision", 0, SQL_PRED_BASIC, null, 0, null, "0", "6", null},
           attributes{"timestamp", 26, "precision", 0, SQL_PRED_BASIC, null, 0, null, "6", "6", null},
       }) {
    SCOPED_TRACE(a.name);
    // Without this, operator[] below would insert an empty row, and at() would index past its end.
    ASSERT_EQ(by_name.count(a.name), 1u);
    const row& r = by_name[a.name];
    // A NULL COLUMN_SIZE reads as -999 and so fails the comparison.
    EXPECT_EQ(number(r, column_size), a.size);
    EXPECT_EQ(text(r, create_params), a.create_params);
    EXPECT_EQ(number(r, case_sensitive), a.case_sensitive);
    EXPECT_EQ(number(r, searchable), a.searchable);
    EXPECT_EQ(text(r, unsigned_attribute), a.unsigned_attribute);
    EXPECT_EQ(number(r, fixed_prec_scale), a.fixed_prec_scale);
    EXPECT_EQ(text(r, auto_unique_value), a.auto_unique);
    EXPECT_EQ(text(r, minimum_scale), a.minimum_scale);
    EXPECT_EQ(text(r, maximum_scale), a.maximum_scale);
    EXPECT_EQ(text(r, num_prec_radix), a.radix);
  }
}

// LOCAL_TYPE_NAME is the name the server shows; a serial form shows its own name.
TEST_F(TypeInfo, LocalTypeNamesAreTheServersOwn) {
  std::map<std::string, std::string> local;
  // A missing name reads as an empty string through operator[] and fails the comparison.
  for (row& r : type_info(SQL_ALL_TYPES)) local[text(r, type_name)] = text(r, local_type_name);
  for (const auto& [name, shown] : std::vector<std::pair<std::string, std::string>>{
           {"int4", "integer"},
           {"serial", "serial"},
           {"bigserial", "bigserial"},
           {"bpchar", "character"},
           {"varchar", "character varying"},
           {"timestamptz", "timestamp with time zone"},
       })
    EXPECT_EQ(local[name], shown) << name;
}

TEST_F(TypeInfo, NoSqlTypeCodeIsRefused) {
  // 1234 is no SQL type code; the diagnostics must carry SQLSTATE HY004, invalid SQL data type.
  EXPECT_EQ(SQLGetTypeInfo(stmt, 1234), SQL_ERROR);
  EXPECT_NE(diags(stmt).find("[HY004]"), std::string::npos) << diags(stmt);
}

TEST_F(TypeInfo, WideFormGivesTheSameAnswer) {
  const std::vector<row> narrow = type_info(SQL_ALL_TYPES);
  // type_info closed the cursor, so the wide call may run on stmt; its rows are still read as
  // SQL_C_CHAR for comparison.
  ASSERT_EQ(SQLGetTypeInfoW(stmt, SQL_ALL_TYPES), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(read_rows(), narrow);
}

// --- reading the driver-built result ----------------------------------------------------------

TEST_F(TypeInfo, BoundColumnsReceiveEveryRow) {
  // Rows read earlier with SQLGetData give the expected values; the same answer is then requested
  // again and read through bindings.
  const std::vector<row> rows = type_info(SQL_ALL_TYPES);
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS) << diags(stmt);
  char name[64];
  SQLSMALLINT type = 0;
  SQLINTEGER size = 0, radix = 0;
  SQLLEN name_ind = 0, type_ind = 0, size_ind = 0, radix_ind = 0;
  // The enum values serve as column numbers; SMALLINT columns bind as SQL_C_SSHORT and INTEGER
  // columns as SQL_C_SLONG.
  ASSERT_EQ(SQLBindCol(stmt, type_name, SQL_C_CHAR, name, sizeof name, &name_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, data_type, SQL_C_SSHORT, &type, 0, &type_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, column_size, SQL_C_SLONG, &size, 0, &size_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, num_prec_radix, SQL_C_SLONG, &radix, 0, &radix_ind), SQL_SUCCESS);
  for (const row& r : rows) {
    SCOPED_TRACE(text(r, type_name));
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
    EXPECT_EQ(std::string(name), text(r, type_name));
    // The indicator holds the text length without the terminator.
    EXPECT_EQ(name_ind, static_cast<SQLLEN>(text(r, type_name).size()));
    EXPECT_EQ(type, number(r, data_type));
    EXPECT_EQ(size, number(r, column_size));
    // For a NULL radix the indicator is SQL_NULL_DATA and the bound value is not compared.
    if (at(r, num_prec_radix)) {
      EXPECT_EQ(radix, number(r, num_prec_radix));
    } else {
      EXPECT_EQ(radix_ind, SQL_NULL_DATA);
    }
  }
  // Fetching past the end keeps returning SQL_NO_DATA.
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

TEST_F(TypeInfo, RowsetsOfBoundArrays) {
  const std::vector<row> rows = type_info(SQL_ALL_TYPES);
  // Rowsets hold 7 rows; with 23 rows, for example, fetches would return 7, 7, 7 and then 2.
  constexpr SQLULEN rowset = 7;
  // The array size is set before the call, and the driver applies it to each fetch on the answer.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0), SQL_SUCCESS);
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS) << diags(stmt);
  SQLLEN row_count = 0;
  ASSERT_EQ(SQLRowCount(stmt, &row_count), SQL_SUCCESS);
  // The test expects the answer to report -1 as its row count.
  EXPECT_EQ(row_count, -1);
  char names[rowset][64];
  SQLLEN name_ind[rowset];
  SQLINTEGER sizes[rowset];
  SQLLEN size_ind[rowset];
  // Column-wise binding: each array holds rowset elements, and the length given is that of one
  // element of names.
  ASSERT_EQ(SQLBindCol(stmt, type_name, SQL_C_CHAR, names, sizeof names[0], name_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, column_size, SQL_C_SLONG, sizes, 0, size_ind), SQL_SUCCESS);
  std::size_t seen = 0;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
    // Guards the inner loop from indexing past the rows read earlier.
    ASSERT_LE(seen + fetched, rows.size());
    // Each rowset is full except possibly the last, which holds the remainder.
    EXPECT_EQ(fetched, std::min<SQLULEN>(rowset, rows.size() - seen));
    for (SQLULEN i = 0; i < fetched; ++i, ++seen) {
      EXPECT_EQ(std::string(names[i]), text(rows[seen], type_name));
      EXPECT_EQ(sizes[i], number(rows[seen], column_size));
    }
  }
  EXPECT_EQ(rc, SQL_NO_DATA) << diags(stmt);
  EXPECT_EQ(seen, rows.size());
}

TEST_F(TypeInfo, AnEmptyAnswerScrollsToNothing) {
  // A static cursor allows every scroll orientation; SQL_GUID gives an empty answer.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_GUID), SQL_SUCCESS) << diags(stmt);
  // On an empty result each positioning returns SQL_NO_DATA, and there is no further result.
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_NO_DATA);
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_NO_DATA);
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 1), SQL_NO_DATA);
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
}

// Building the answer on one statement leaves another statement's result, still arriving from
// the server, whole.
TEST_F(TypeInfo, AnotherStatementsResultStaysWhole) {
  SQLHSTMT other = new_stmt();
  // The other statement's result is left partly read after one fetch while the type info answer is
  // built on stmt.
  ASSERT_EQ(exec(other, "SELECT n FROM generate_series(1, 20000) n"), SQL_SUCCESS) << diags(other);
  ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << diags(other);
  const std::vector<row> rows = type_info(SQL_ALL_TYPES);
  EXPECT_GE(rows.size(), 20u);
  // Sum and count start at 1 for the row already fetched, whose n is 1 because the binding comes
  // after that fetch.
  long sum = 1, count = 1;
  SQLINTEGER n = 0;
  ASSERT_EQ(SQLBindCol(other, 1, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
  while (SQLFetch(other) == SQL_SUCCESS) {
    sum += n;
    ++count;
  }
  EXPECT_EQ(count, 20000);
  // The full result must arrive: 20000 rows summing to 20000 * 20001 / 2 = 200010000.
  EXPECT_EQ(sum, 20000L * 20001 / 2);
  SQLFreeHandle(SQL_HANDLE_STMT, other);
}

TEST_F(TypeInfo, GetDataInPiecesAndAsOtherTypes) {
  // SQL_TYPE_TIMESTAMP yields one row, timestamp.
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_TYPE_TIMESTAMP), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
  const std::string whole = "timestamp without time zone";
  std::string pieces;
  // Six bytes take five characters plus the terminator per piece.
  char buffer[6];
  SQLLEN indicator = 0;
  SQLRETURN rc;
  while ((rc = SQLGetData(stmt, local_type_name, SQL_C_CHAR, buffer, sizeof buffer, &indicator)) ==
         SQL_SUCCESS_WITH_INFO) {
    // Each call reports the length still unread: for the 27-character name, 27, 22, 17, 12 and 7,
    // each with SQL_SUCCESS_WITH_INFO; the call with 2 left returns SQL_SUCCESS.
    EXPECT_EQ(indicator, static_cast<SQLLEN>(whole.size() - pieces.size()));
    pieces += buffer;
  }
  ASSERT_EQ(rc, SQL_SUCCESS) << diags(stmt);
  // The last piece, "ne", comes from the call that ended the loop.
  pieces += buffer;
  EXPECT_EQ(pieces, whole);
  // Once the whole value has been read, a further call on the column gives SQL_NO_DATA.
  EXPECT_EQ(SQLGetData(stmt, local_type_name, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_NO_DATA);
  // A number column as a number and as wide text, a NULL one with its indicator.
  SQLINTEGER size = 0;
  // Fixed-size targets ignore the buffer length, so 0 is passed.
  ASSERT_EQ(SQLGetData(stmt, column_size, SQL_C_SLONG, &size, 0, nullptr), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(size, 26);
  SQLWCHAR wide[8] = {0};
  // DATA_TYPE 93 as wide text is "93": the indicator counts bytes without the terminator, so two
  // characters.
  ASSERT_EQ(SQLGetData(stmt, data_type, SQL_C_WCHAR, wide, sizeof wide, &indicator), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(indicator, static_cast<SQLLEN>(2 * sizeof(SQLWCHAR)));
  EXPECT_EQ(wide[0], u'9');
  EXPECT_EQ(wide[1], u'3');
  SQLSMALLINT precision = 0;
  ASSERT_EQ(SQLGetData(stmt, interval_precision, SQL_C_SSHORT, &precision, 0, &indicator), SQL_SUCCESS);
  EXPECT_EQ(indicator, SQL_NULL_DATA);
  // The single-type answer has one row only.
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

TEST_F(TypeInfo, StaticCursorScrollsBothWays) {
  const std::vector<row> rows = type_info(SQL_ALL_TYPES);
  ASSERT_GE(rows.size(), 4u);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS) << diags(stmt);
  // index is 0-based while SQL_FETCH_ABSOLUTE counts from 1, so absolute 3 is rows[2].
  auto expect_row = [&](SQLSMALLINT orientation, SQLLEN offset, std::size_t index) {
    ASSERT_EQ(SQLFetchScroll(stmt, orientation, offset), SQL_SUCCESS) << diags(stmt);
    EXPECT_EQ(get_text(type_name), at(rows[index], type_name)) << orientation << " " << offset;
  };
  expect_row(SQL_FETCH_ABSOLUTE, 3, 2);
  expect_row(SQL_FETCH_PRIOR, 0, 1);
  expect_row(SQL_FETCH_LAST, 0, rows.size() - 1);
  // From the last row, n - 1, moving by -2 reaches n - 3.
  expect_row(SQL_FETCH_RELATIVE, -2, rows.size() - 3);
  expect_row(SQL_FETCH_FIRST, 0, 0);
  expect_row(SQL_FETCH_NEXT, 0, 1);
  // Absolute n + 1 places the cursor after the end; PRIOR from there returns the last row.
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, static_cast<SQLLEN>(rows.size() + 1)), SQL_NO_DATA);
  expect_row(SQL_FETCH_PRIOR, 0, rows.size() - 1);
  // Absolute 0 places the cursor before the start; NEXT from there returns the first row.
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 0), SQL_NO_DATA);
  expect_row(SQL_FETCH_NEXT, 0, 0);
}

TEST_F(TypeInfo, NoFurtherResultAndTheStatementServesAQueryAfterwards) {
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
  // A partly read answer has no second result.
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
  // Another type info answer replaces a closed one, and a query follows that.
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_INTEGER), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
  // The cursor is closed before the query runs on the same statement.
  ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS) << diags(stmt);
  // The query must be described on its own: two columns, the first named answer.
  ASSERT_EQ(exec(stmt, "SELECT 42 AS answer, 'x'::varchar(3)"), SQL_SUCCESS) << diags(stmt);
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(text_attribute(1, SQL_DESC_NAME), "answer");
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(get_text(1), "42");
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
}

// The answer belongs to no statement text: the table a query prepared on the same statement
// read is not reported as the answer's table.
TEST_F(TypeInfo, AnswerIsNotTakenForTheStatementsEarlierQuery) {
  // The prepared query gives column 1 a table name, which the answer must not inherit.
  ASSERT_EQ(exec(stmt, "CREATE TEMP TABLE typeinfo_earlier (a int4)"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLPrepare(stmt, sql("SELECT a FROM typeinfo_earlier"), SQL_NTS), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(text_attribute(1, SQL_DESC_TABLE_NAME), "typeinfo_earlier");
  ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS) << diags(stmt);
  // After the type info call, column 1 reports empty table and base table names.
  EXPECT_EQ(text_attribute(1, SQL_DESC_TABLE_NAME), "");
  EXPECT_EQ(text_attribute(1, SQL_DESC_BASE_TABLE_NAME), "");
}

}  // namespace
