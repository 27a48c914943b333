// Parameter binding through the driver manager: what SQLBindParameter, SQLBindParam and
// SQLSetParam leave in the APD and IPD, the bindings they refuse, SQLParamOptions, and what
// SQLNumParams and SQLDescribeParam know of a prepared text without asking the server.
//
// unixODBC answers some refusals itself before the driver sees the call (parameter 0, an unknown
// direction or C type, a negative length of a text buffer, null buffers for an input parameter);
// the tables say which of them reach the driver.
#include <algorithm>
#include <array>
#include <ostream>
#include <string>

#include "odbc_fixture.h"

namespace {

// What one parameter's binding leaves in the two descriptors.
struct param_state {
  // Record counts of the APD and IPD, taken from each descriptor's header.
  SQLSMALLINT apd_count = 0, ipd_count = 0;
  SQLSMALLINT c_type = 0, sql_type = 0, io_type = 0, precision = 0, scale = 0;
  SQLLEN octet_length = 0;
  SQLULEN length = 0;
  SQLPOINTER data = nullptr, indicator = nullptr, octet_length_ptr = nullptr;
  // The defaulted comparison lets one EXPECT_EQ compare whole states, as the refusal test does
  // after every case.
  bool operator==(const param_state&) const = default;
};

// gtest finds PrintTo through argument-dependent lookup and uses it to print a param_state in
// failure messages.
void PrintTo(const param_state& s, std::ostream* os) {
  *os << "{counts " << s.apd_count << "/" << s.ipd_count << ", C type " << s.c_type << ", SQL type "
      << s.sql_type << ", direction " << s.io_type << ", precision " << s.precision << ", scale "
      << s.scale << ", octet length " << s.octet_length << ", length " << s.length << ", data "
      << s.data << ", indicator " << s.indicator << ", octet length pointer " << s.octet_length_ptr
      << "}";
}

// Adds the handles of the statement's application and implementation parameter descriptors to the
// connected statement that connected_test provides.
class BindParam : public connected_test {
 protected:
  void SetUp() override {
    connected_test::SetUp();
    // Stops when the base SetUp skipped or hit a fatal failure, because an ASSERT inside it does
    // not end this function.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
  }

  // Reads one descriptor field into a value-initialized T, passing buffer length 0 because every
  // field read here is fixed-size; a failed read is reported with the field's id.
  template <class T>
  T field(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT id) {
    T value{};
    EXPECT_EQ(SQLGetDescField(d, rec, id, &value, 0, nullptr), SQL_SUCCESS) << "field " << id;
    return value;
  }
  // Record 0 is the header, where SQL_DESC_COUNT holds the highest bound record number.
  SQLSMALLINT count(SQLHDESC d) { return field<SQLSMALLINT>(d, 0, SQL_DESC_COUNT); }

  // Gathers record n's application side (C type, buffer length, pointers) from the APD and its
  // server side (SQL type, direction, precision, scale, length) from the IPD, along with both
  // counts.
  param_state state_of(SQLSMALLINT n) {
    param_state s;
    s.apd_count = count(apd);
    s.ipd_count = count(ipd);
    s.c_type = field<SQLSMALLINT>(apd, n, SQL_DESC_CONCISE_TYPE);
    s.octet_length = field<SQLLEN>(apd, n, SQL_DESC_OCTET_LENGTH);
    s.data = field<SQLPOINTER>(apd, n, SQL_DESC_DATA_PTR);
    s.indicator = field<SQLPOINTER>(apd, n, SQL_DESC_INDICATOR_PTR);
    s.octet_length_ptr = field<SQLPOINTER>(apd, n, SQL_DESC_OCTET_LENGTH_PTR);
    s.sql_type = field<SQLSMALLINT>(ipd, n, SQL_DESC_CONCISE_TYPE);
    s.io_type = field<SQLSMALLINT>(ipd, n, SQL_DESC_PARAMETER_TYPE);
    s.precision = field<SQLSMALLINT>(ipd, n, SQL_DESC_PRECISION);
    s.scale = field<SQLSMALLINT>(ipd, n, SQL_DESC_SCALE);
    s.length = field<SQLULEN>(ipd, n, SQL_DESC_LENGTH);
    return s;
  }

  // Returns the first diagnostic record, or a default entry when there is none, so callers can
  // compare fields without checking for emptiness.
  diag_entry first_diag() {
    const auto d = all_diags(SQL_HANDLE_STMT, stmt);
    return d.empty() ? diag_entry{} : d.front();
  }

  // The statement owns these descriptors; the tests only read them and never free them.
  SQLHDESC apd = SQL_NULL_HANDLE, ipd = SQL_NULL_HANDLE;
};

TEST_F(BindParam, RefusedBindingLeavesTheEarlierOne) {
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  // Two records are bound first, so each refusal aimed at parameter 2 has an existing binding it
  // must leave alone.
  for (SQLUSMALLINT n : {1, 2})
    ASSERT_EQ(SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &value, 0,
                               &indicator),
              SQL_SUCCESS)
        << diags(stmt);
  // A snapshot of record 2 and both counts, compared after every refused call.
  const param_state before = state_of(2);

  // reaches_driver marks the refusals that come from the driver rather than from unixODBC; the two
  // are told apart by the message prefix.
  struct refused_case {
    const char* label;
    SQLUSMALLINT number;
    SQLSMALLINT io_type, c_type, sql_type;
    SQLULEN column_size;
    SQLLEN buffer_length;
    const char* sqlstate;
    bool reaches_driver;
    const char* text;  // part of the message, when it matters
  };
  // The decimal case targets an unbound parameter 5, so comparing the counts afterwards shows a
  // refusal does not create a record; SQL_NTS and negative values are refused as buffer lengths.
  const refused_case cases[] = {
      {"parameter 0", 0, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 11, "07009", false, ""},
      {"unknown direction", 2, 7, SQL_C_CHAR, SQL_VARCHAR, 10, 11, "HY105", false, ""},
      {"unknown C type", 2, SQL_PARAM_INPUT, 777, SQL_VARCHAR, 10, 11, "HY003", false, ""},
      {"interval C type", 2, SQL_PARAM_INPUT, SQL_C_INTERVAL_DAY, SQL_VARCHAR, 10, 11, "HYC00", true, ""},
      {"unknown SQL type", 2, SQL_PARAM_INPUT, SQL_C_CHAR, 777, 10, 11, "HY004", true, ""},
      {"interval SQL type", 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTERVAL_DAY, 10, 11, "HY004", true, ""},
      {"both types default", 2, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_C_DEFAULT, 10, 11, "HY000", true,
       "both C and SQL type can not be default"},
      {"numeric without precision", 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_NUMERIC, 0, 11, "HY104", true, ""},
      {"decimal without precision, new parameter", 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 0, 11,
       "HY104", true, ""},
      {"negative length", 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, -7, "HY090", true, ""},
      {"SQL_NTS as length", 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, SQL_NTS, "HY090", true, ""},
      {"negative length of a text buffer", 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, -7, "HY090",
       false, ""},
  };
  // Every case binds this other buffer, so a binding that slipped through would show up as a
  // changed data pointer.
  char other[16];
  SQLLEN other_indicator = 0;
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SQLBindParameter(stmt, c.number, c.io_type, c.c_type, c.sql_type, c.column_size, 0, other,
                               c.buffer_length, &other_indicator),
              SQL_ERROR);
    const diag_entry d = first_diag();
    EXPECT_EQ(d.sqlstate, c.sqlstate);
    // rfind from position 0 returns 0 only when the message begins with the driver manager's
    // prefix, which would mean unixODBC answered.
    if (c.reaches_driver) {
      EXPECT_NE(d.message.rfind("[unixODBC]", 0), 0u) << d.message;
    }
    // An empty text is found at position 0, so cases without a text always pass this check.
    EXPECT_NE(d.message.find(c.text), std::string::npos) << d.message;
    // Every refusal, whichever side answers it, must leave record 2 and both counts as they were.
    EXPECT_EQ(state_of(2), before);
  }
}

TEST_F(BindParam, BindingFillsTheParameterRecords) {
  // apd_type and ipd_type hold what the descriptors should show, which differs from the arguments
  // where SQL_C_DEFAULT or a timestamp type is used.
  struct bound_case {
    const char* label;
    SQLSMALLINT io_type, c_type, sql_type;
    SQLULEN column_size;
    SQLSMALLINT digits;
    SQLLEN buffer_length;
    SQLSMALLINT apd_type;  // the C type recorded
    SQLLEN octet_length;
    SQLSMALLINT ipd_type;  // SQL_DESC_TYPE of the IPD
  };
  // For fixed-size C types the octet length comes from the type rather than the buffer length: 4
  // for SQL_C_SLONG, 19 for the numeric structure, 16 for the timestamp structure. A timestamp's
  // SQL_DESC_TYPE is SQL_DATETIME, and SQL_C_DEFAULT for a numeric turns into text.
  const bound_case cases[] = {
      {"integer", SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, 0, SQL_C_SLONG, 4, SQL_INTEGER},
      {"text keeps its buffer length", SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, 41, SQL_C_CHAR, 41,
       SQL_VARCHAR},
      {"wide text in and out", SQL_PARAM_INPUT_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, 42, SQL_C_WCHAR, 42,
       SQL_WVARCHAR},
      {"numeric structure", SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 12, 3, 0, SQL_C_NUMERIC, 19,
       SQL_DECIMAL},
      {"default C type of a timestamp", SQL_PARAM_OUTPUT, SQL_C_DEFAULT, SQL_TYPE_TIMESTAMP, 26, 6, 0,
       SQL_C_TIMESTAMP, 16, SQL_DATETIME},
      {"default C type of a numeric is text", SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_NUMERIC, 15, 2, 20,
       SQL_C_CHAR, 20, SQL_NUMERIC},
  };
  constexpr std::size_t n = std::size(cases);
  // Each case gets its own buffer and indicator, alive for the whole test, because the descriptors
  // keep their addresses.
  std::array<std::array<char, 48>, n> buffers{};
  std::array<SQLLEN, n> indicators{};
  for (std::size_t i = 0; i < n; ++i) {
    const bound_case& c = cases[i];
    ASSERT_EQ(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), c.io_type, c.c_type, c.sql_type,
                               c.column_size, c.digits, buffers[i].data(), c.buffer_length, &indicators[i]),
              SQL_SUCCESS)
        << c.label << ": " << diags(stmt);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const bound_case& c = cases[i];
    SCOPED_TRACE(c.label);
    const auto rec = static_cast<SQLSMALLINT>(i + 1);
    const param_state s = state_of(rec);
    // Parameters 1 to 6 are bound in order, so both counts equal the number of cases.
    EXPECT_EQ(s.apd_count, static_cast<SQLSMALLINT>(n));
    EXPECT_EQ(s.ipd_count, static_cast<SQLSMALLINT>(n));
    EXPECT_EQ(s.c_type, c.apd_type);
    EXPECT_EQ(s.octet_length, c.octet_length);
    EXPECT_EQ(s.data, buffers[i].data());
    EXPECT_EQ(s.indicator, &indicators[i]);
    // SQLBindParameter stores the same address as both the indicator pointer and the octet length
    // pointer.
    EXPECT_EQ(s.octet_length_ptr, &indicators[i]);
    EXPECT_EQ(s.sql_type, c.sql_type);
    EXPECT_EQ(field<SQLSMALLINT>(ipd, rec, SQL_DESC_TYPE), c.ipd_type);
    EXPECT_EQ(s.io_type, c.io_type);
    // The column size is recorded both as precision and as length, and the decimal digits as
    // scale.
    EXPECT_EQ(s.precision, static_cast<SQLSMALLINT>(c.column_size));
    EXPECT_EQ(s.length, c.column_size);
    EXPECT_EQ(s.scale, c.digits);
    EXPECT_EQ(field<SQLSMALLINT>(ipd, rec, SQL_DESC_NULLABLE), SQL_NULLABLE);
    EXPECT_EQ(field<SQLSMALLINT>(ipd, rec, SQL_DESC_UNNAMED), SQL_UNNAMED);
  }

  // Binding again replaces the earlier binding.
  char text[8];
  SQLLEN length = 0;
  // Rebinding record 1 with other types replaces every field, while the count stays at the number
  // of cases.
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_CHAR, 7, 0, text,
                             sizeof text, &length),
            SQL_SUCCESS)
      << diags(stmt);
  const param_state s = state_of(1);
  EXPECT_EQ(s.c_type, SQL_C_CHAR);
  EXPECT_EQ(s.octet_length, static_cast<SQLLEN>(sizeof text));
  EXPECT_EQ(s.data, text);
  EXPECT_EQ(s.indicator, &length);
  EXPECT_EQ(s.sql_type, SQL_CHAR);
  EXPECT_EQ(s.io_type, SQL_PARAM_INPUT_OUTPUT);
  EXPECT_EQ(s.length, 7u);
  EXPECT_EQ(s.apd_count, static_cast<SQLSMALLINT>(n));
}

TEST_F(BindParam, UnbindingTheLastParameterShrinksTheCount) {
  std::array<SQLINTEGER, 4> values{};
  std::array<SQLLEN, 4> indicators{};
  for (SQLUSMALLINT i = 0; i < 4; ++i)
    ASSERT_EQ(SQLBindParameter(stmt, i + 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &values[i],
                               0, &indicators[i]),
              SQL_SUCCESS)
        << diags(stmt);
  // The driver manager refuses null buffers for an input parameter (HY009), not for an output one.
  struct unbind_step {
    SQLUSMALLINT number;
    SQLSMALLINT count_after;
  };
  // Each step unbinds one record and gives the APD count afterwards: unbinding 2 or the
  // never-bound 9 leaves 4; unbinding 4 drops it to 3; unbinding 3 drops it to 1, because 2 is
  // already unbound; unbinding 1 leaves 0.
  const unbind_step steps[] = {{2, 4}, {9, 4}, {4, 3}, {3, 1}, {1, 0}};
  for (const unbind_step& step : steps) {
    SCOPED_TRACE(step.number);
    ASSERT_EQ(SQLBindParameter(stmt, step.number, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0,
                               nullptr, 0, nullptr),
              SQL_SUCCESS)
        << diags(stmt);
    EXPECT_EQ(count(apd), step.count_after);
    EXPECT_EQ(count(ipd), 4);  // only the buffers go
    // The middle record that was unbound keeps its C type; only its three pointers are cleared.
    if (step.number == 2) {
      EXPECT_EQ(field<SQLPOINTER>(apd, 2, SQL_DESC_DATA_PTR), nullptr);
      EXPECT_EQ(field<SQLPOINTER>(apd, 2, SQL_DESC_INDICATOR_PTR), nullptr);
      EXPECT_EQ(field<SQLPOINTER>(apd, 2, SQL_DESC_OCTET_LENGTH_PTR), nullptr);
      EXPECT_EQ(field<SQLSMALLINT>(apd, 2, SQL_DESC_CONCISE_TYPE), SQL_C_SLONG);
    }
  }

  // Three input records are bound again to show that SQL_RESET_PARAMS clears the APD count in a
  // single call.
  for (SQLUSMALLINT i = 0; i < 3; ++i)
    ASSERT_EQ(SQLBindParameter(stmt, i + 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &values[i],
                               0, &indicators[i]),
              SQL_SUCCESS);
  ASSERT_EQ(count(apd), 3);
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_EQ(count(apd), 0);
}

// unixODBC calls a driver's own SQLBindParam and SQLSetParam, whatever ODBC version the
// application declared, when the driver exports them. (Mapped onto SQLBindParameter instead,
// SQLSetParam would arrive as an input-output parameter, and both with an octet length pointer.)
TEST_F(BindParam, BindParamAndSetParamBindInputParameters) {
  using bind_function = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN,
                                      SQLSMALLINT, SQLPOINTER, SQLLEN*);
  struct short_form_case {
    const char* label;
    bind_function bind;
    SQLSMALLINT c_type, sql_type;
    SQLLEN octet_length;  // from the buffer length the SQL type implies
  };
  // These forms take no buffer length, so the driver derives it: 512 for the text and long types
  // listed, 0 for varbinary or for text bound to an integer, and the type's own 4 bytes for
  // SQL_C_SLONG whatever the SQL type.
  const short_form_case cases[] = {
      {"SQLBindParam, text", SQLBindParam, SQL_C_CHAR, SQL_CHAR, 512},
      {"SQLSetParam, text", SQLSetParam, SQL_C_CHAR, SQL_VARCHAR, 512},
      {"SQLBindParam, long wide text", SQLBindParam, SQL_C_WCHAR, SQL_WLONGVARCHAR, 512},
      {"SQLSetParam, long binary", SQLSetParam, SQL_C_BINARY, SQL_LONGVARBINARY, 512},
      {"SQLBindParam, varbinary", SQLBindParam, SQL_C_BINARY, SQL_VARBINARY, 0},
      {"SQLSetParam, text for an integer", SQLSetParam, SQL_C_CHAR, SQL_INTEGER, 0},
      {"SQLBindParam, fixed-size C type", SQLBindParam, SQL_C_SLONG, SQL_VARCHAR, 4},
  };
  constexpr std::size_t n = std::size(cases);
  std::array<std::array<char, 16>, n> buffers{};
  std::array<SQLLEN, n> indicators{};
  for (std::size_t i = 0; i < n; ++i) {
    const short_form_case& c = cases[i];
    SCOPED_TRACE(c.label);
    const auto rec = static_cast<SQLSMALLINT>(i + 1);
    // Each form binds record i+1 with column size 10 and no digits, into its own buffer and
    // indicator.
    ASSERT_EQ(c.bind(stmt, static_cast<SQLUSMALLINT>(rec), c.c_type, c.sql_type, 10, 0, buffers[i].data(),
                     &indicators[i]),
              SQL_SUCCESS)
        << diags(stmt);
    const param_state s = state_of(rec);
    EXPECT_EQ(s.c_type, c.c_type);
    EXPECT_EQ(s.octet_length, c.octet_length);
    EXPECT_EQ(s.data, buffers[i].data());
    EXPECT_EQ(s.indicator, &indicators[i]);
    // These forms set no octet length pointer, only the indicator pointer.
    EXPECT_EQ(s.octet_length_ptr, nullptr);
    EXPECT_EQ(s.sql_type, c.sql_type);
    // Both forms bind input parameters, since they take no direction argument.
    EXPECT_EQ(s.io_type, SQL_PARAM_INPUT);
  }

  // SQLBindParameter takes SQL_SETPARAM_VALUE_MAX too (a driver manager may map SQLSetParam so);
  // unixODBC lets it through for fixed-size C types only.
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  // For SQL_C_SLONG the recorded octet length is the type's size, 4, not SQL_SETPARAM_VALUE_MAX.
  EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_VARCHAR, 10, 0, &value,
                             SQL_SETPARAM_VALUE_MAX, &indicator),
            SQL_SUCCESS)
      << diags(stmt);
  EXPECT_EQ(field<SQLLEN>(apd, 1, SQL_DESC_OCTET_LENGTH), 4);
}

TEST_F(BindParam, ParamOptionsSetsTheParameterSetSize) {
  SQLULEN processed = 0;
  // Sets the parameter set size to 5 and the processed-count pointer to &processed; both are read
  // back as statement attributes.
  ASSERT_EQ(SQLParamOptions(stmt, 5, &processed), SQL_SUCCESS) << diags(stmt);
  SQLULEN size = 0;
  SQLPOINTER processed_ptr = nullptr;
  EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_ptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(processed_ptr, &processed);
}

TEST_F(BindParam, NumParamsCountsMarkersInCodeOnly) {
  struct marker_case {
    const char* text;
    SQLSMALLINT markers;
  };
  // Markers in quoted strings, escape strings (where \' does not end the string), quoted
  // identifiers, line comments, nested block comments and dollar-quoted text are not counted, and
  // a $$ inside a $tag$ string does not end it. A numbered $1 is not a marker, while a ? inside an
  // ODBC escape in braces is.
  const marker_case cases[] = {
      {"SELECT 1", 0},
      {"SELECT ?, ? + 1", 2},
      {"SELECT '?', 'it''s ?', ?", 1},
      {"SELECT E'\\' ?', ?", 1},
      {"SELECT \"?\" FROM (SELECT ? AS \"?\") AS t", 1},
      {"SELECT ? -- why?\n", 1},
      {"SELECT /* ? /* ? */ ? */ ?", 1},
      {"SELECT $$?$$, $tag$ ? $$ ? $tag$, ?", 1},
      {"SELECT $1, ?", 1},
      {"SELECT {fn UCASE(?)}, {d '2024-01-01'}", 1},
  };
  for (const marker_case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(SQLPrepare(stmt, sql(c.text), SQL_NTS), SQL_SUCCESS) << diags(stmt);
    SQLSMALLINT markers = -1;
    EXPECT_EQ(SQLNumParams(stmt, &markers), SQL_SUCCESS);
    EXPECT_EQ(markers, c.markers);
  }
  // A null count pointer is accepted, and the call still succeeds.
  EXPECT_EQ(SQLNumParams(stmt, nullptr), SQL_SUCCESS);
}

TEST_F(BindParam, DescribeParamReportsTheServersTypes) {
  SQLHSTMT setup = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &setup), SQL_SUCCESS);
  // A separate statement handle creates the table, leaving stmt with no cursor or prepared text
  // from it.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(setup, sql("DROP TABLE IF EXISTS describe_params; CREATE TABLE "
                                                     "describe_params (n numeric(10,2), v varchar(40), b bytea, "
                                                     "i int4, t timestamp)"), SQL_NTS)));
  SQLFreeHandle(SQL_HANDLE_STMT, setup);
  ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO describe_params VALUES (?, ?, ?, ?, ?)"), SQL_NTS), SQL_SUCCESS)
      << diags(stmt);
  // What the application binds does not change what the server says.
  std::array<char, 48> text{};
  SQLLEN indicator = 0;
  // Parameter 4 is bound as text to show that the server still reports the column's integer type
  // for it.
  ASSERT_EQ(SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, text.data(), text.size(),
                             &indicator),
            SQL_SUCCESS);
  struct described {
    SQLUSMALLINT number;
    std::vector<SQLSMALLINT> types;  // any of these
  };
  // Text and binary columns may be reported as either the short or the long type, so each entry
  // lists every type it accepts.
  const described expected[] = {{1, {SQL_NUMERIC}},
                                {2, {SQL_VARCHAR, SQL_LONGVARCHAR}},
                                {3, {SQL_VARBINARY, SQL_LONGVARBINARY}},
                                {4, {SQL_INTEGER}},
                                {5, {SQL_TYPE_TIMESTAMP}}};
  for (const described& e : expected) {
    SCOPED_TRACE(e.number);
    SQLSMALLINT type = -1, digits = -1, nullable = -1;
    SQLULEN size = 99;
    ASSERT_EQ(SQLDescribeParam(stmt, e.number, &type, &size, &digits, &nullable), SQL_SUCCESS) << diags(stmt);
    EXPECT_NE(std::find(e.types.begin(), e.types.end(), type), e.types.end()) << type;
    EXPECT_EQ(nullable, SQL_NULLABLE);
    // Only the integer's size is checked: 10, its precision in digits.
    if (type == SQL_INTEGER) {
      EXPECT_EQ(size, 10u);
    }
  }
  // Every output pointer may be null.
  EXPECT_EQ(SQLDescribeParam(stmt, 1, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
  // Both 0 and 6, one past the five markers, are out of range and refused with 07009.
  for (SQLUSMALLINT outside : {0, 6}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(SQLDescribeParam(stmt, outside, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(first_diag().sqlstate, "07009");
  }
  // A text the server cannot prepare is described as text of a size that cannot be determined.
  ASSERT_EQ(SQLPrepare(stmt, sql("SELECT * FROM no_such_table WHERE x = ?"), SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT type = -1;
  SQLULEN size = 99;
  // The prepare succeeds, and the failed server-side prepare shows only in the description:
  // SQL_VARCHAR with size 0.
  ASSERT_EQ(SQLDescribeParam(stmt, 1, &type, &size, nullptr, nullptr), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(size, 0u);
}

}  // namespace
