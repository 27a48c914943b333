// SQLProcedures and SQLProcedureColumns through the driver manager: exactly the functions and
// procedures of the named schema (aggregates left out), overloads once per signature, every
// argument with its mode, return values and the columns of set-returning functions, type
// fields equal to what a result column of that type is described with; patterns and names, the
// '\' escape, SQL_ATTR_METADATA_ID, hostile arguments, lengths, the wide forms.
#include <unistd.h>

#include <string>
#include <vector>

#include "catalog_answer.h"

namespace {

// Schemas of this process's own (the cases of one suite run in parallel, each in a process):
// "<prefix>a_<pid>" and "<prefix>b_<pid>", and a pattern that matches exactly those two.
const std::string pid = std::to_string(getpid());
const std::string schema_a = "catalog2_pra_" + pid;
const std::string schema_b = "catalog2_prb_" + pid;
// The escaped underscores stay literal and the one unescaped '_' matches any single character, so
// the pattern matches exactly schema_a and schema_b; with pid 42, catalog2\_pr_\_42 matches
// catalog2_pra_42 and catalog2_prb_42.
const std::string both_schemas = "catalog2\\_pr_\\_" + pid;
// It is always created through quoted(); under SQL_ATTR_METADATA_ID only its quoted form finds it.
const std::string odd_procedure = "Move Fund's";  // mixed case, a space, a quote

// Each case gets a fresh pair of schemas, built in SetUp and dropped in TearDown. The helpers run
// catalog calls on the fixture's stmt and fetch every row of the answer.
class Procedures : public catalog_test {
 protected:
  // Objects are created in list order: the schemas first, and the table item before items(), whose
  // return type is that table's row type. The aggregate is there to be left out of the answers,
  // and schema_b's scalar_fn is there to be found only through schema patterns.
  void SetUp() override {
    catalog_test::SetUp();
    // A skipped case returns before anything is created.
    if (IsSkipped()) return;
    // Dropping first means CREATE SCHEMA does not fail on schemas of the same name that already
    // exist.
    cleanup();
    const std::string a = schema_a + ".";
    for (const std::string& text : {
             "CREATE SCHEMA " + schema_a, "CREATE SCHEMA " + schema_b,
             "CREATE TABLE " + a + "item (\"Item Id\" int, price numeric(10,2))",
             "CREATE PROCEDURE " + a + quoted(odd_procedure) +
                 "(IN src int, INOUT amount numeric, OUT note text) LANGUAGE plpgsql AS "
                 "$$BEGIN note := 'moved'; END$$",
             "CREATE FUNCTION " + a + "scalar_fn(a int, b text DEFAULT 'x') RETURNS bigint LANGUAGE sql AS "
                 "'SELECT 1::bigint'",
             "COMMENT ON FUNCTION " + a + "scalar_fn(int, text) IS 'adds one'",
             "CREATE FUNCTION " + a + "rows_fn(lim int) RETURNS TABLE(id int, label varchar(20)) LANGUAGE sql AS "
                 "'SELECT 1, ''a''::varchar'",
             "CREATE FUNCTION " + a + "rowsxfn() RETURNS void LANGUAGE sql AS ''",
             "CREATE FUNCTION " + a + "over_fn(int) RETURNS int LANGUAGE sql AS 'SELECT $1'",
             "CREATE FUNCTION " + a + "over_fn(text, text) RETURNS text LANGUAGE sql AS 'SELECT $1'",
             "CREATE FUNCTION " + a + "items() RETURNS SETOF " + a + "item LANGUAGE sql AS 'SELECT * FROM " + a +
                 "item'",
             "CREATE FUNCTION " + a + "var_fn(VARIADIC vals int[]) RETURNS int LANGUAGE sql AS 'SELECT 1'",
             "CREATE AGGREGATE " + a + "agg_fn(int) (sfunc = int4pl, stype = int)",
             "CREATE FUNCTION " + schema_b + ".scalar_fn(a int) RETURNS int LANGUAGE sql AS 'SELECT 1'",
         })
      run(text);
  }
  // cleanup runs statements on stmt, so it is only called when a statement handle exists.
  void TearDown() override {
    if (stmt != SQL_NULL_HANDLE) cleanup();
    catalog_test::TearDown();
  }
  // Closing the cursor first lets exec run even when a catalog answer is still open on stmt.
  // CASCADE removes the functions, the procedure, the aggregate and the table with their schema.
  // The second close leaves stmt ready for the next call.
  void cleanup() {
    SQLFreeStmt(stmt, SQL_CLOSE);
    for (const std::string& s : {schema_a, schema_b}) exec(stmt, "DROP SCHEMA IF EXISTS " + s + " CASCADE");
    SQLFreeStmt(stmt, SQL_CLOSE);
  }

  // Every argument is passed null-terminated (SQL_NTS). A failed call is recorded as a non-fatal
  // expectation with its diagnostics, and the rows are still fetched.
  std::vector<answer_row> procedures(const char* catalog, const char* schema, const char* name) {
    const SQLRETURN rc =
        SQLProcedures(stmt, narrow_arg(catalog), SQL_NTS, narrow_arg(schema), SQL_NTS, narrow_arg(name), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diags(stmt);
    return fetch_rows(stmt);
  }
  // The catalog argument is always null with length 0.
  std::vector<answer_row> procedure_columns(const char* schema, const char* name, const char* column) {
    const SQLRETURN rc = SQLProcedureColumns(stmt, nullptr, 0, narrow_arg(schema), SQL_NTS, narrow_arg(name), SQL_NTS,
                                             narrow_arg(column), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diags(stmt);
    return fetch_rows(stmt);
  }
  // column is 1-based, as in ODBC, which is why the index is column - 1; a NULL cell becomes the
  // string "NULL".
  static std::vector<std::string> names(const std::vector<answer_row>& rows, std::size_t column) {
    std::vector<std::string> out;
    for (const answer_row& r : rows) out.push_back(r.at(column - 1).value_or("NULL"));
    return out;
  }
  // What the connection describes a result column of the given type with, as the type
  // columns of SQLProcedureColumns give it: DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH,
  // DECIMAL_DIGITS (as SQLDescribeCol gives it).
  answer_row described(const std::string& type) {
    // A separate statement is used so that the fixture's stmt and any answer open on it are left
    // untouched.
    SQLHSTMT s = new_stmt();
    // SELECT NULL::type gives one column of exactly that type with no table needed;
    // described("numeric(10,2)") describes the column of SELECT NULL::numeric(10,2).
    EXPECT_EQ(exec(s, "SELECT NULL::" + type), SQL_SUCCESS) << diags(s);
    SQLSMALLINT data_type = 0, digits = 0;
    SQLULEN size = 0;
    // Only the type, the size and the digits are asked for; the name and nullability pointers are
    // null.
    EXPECT_EQ(SQLDescribeCol(s, 1, nullptr, 0, nullptr, &data_type, &size, &digits, nullptr), SQL_SUCCESS);
    SQLCHAR type_name[64] = {0};
    SQLLEN octets = 0;
    // The buffer is zero-initialised, so the name is terminated even when it fills fewer than 64
    // bytes.
    EXPECT_EQ(SQLColAttribute(s, 1, SQL_DESC_TYPE_NAME, type_name, sizeof type_name, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLColAttribute(s, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    // The order is DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, the same as
    // columns 6 to 10 projected in the type test.
    return {std::to_string(data_type), std::string(reinterpret_cast<char*>(type_name)), std::to_string(size),
            std::to_string(octets), std::to_string(digits)};
  }
};

// These are short names for COLUMN_TYPE values, so that the case tables read as rows.
constexpr int in = SQL_PARAM_INPUT, inout = SQL_PARAM_INPUT_OUTPUT, result = SQL_RESULT_COL, out = SQL_PARAM_OUTPUT,
              ret = SQL_RETURN_VALUE;

TEST_F(Procedures, ProceduresListsTheSchemasFunctionsOncePerSignature) {
  const std::string db = fixture_env::database();
  // "%" matches every name in schema_a.
  const std::vector<answer_row> rows = procedures(nullptr, schema_a.c_str(), "%");
  const std::string f = std::to_string(SQL_PT_FUNCTION), p = std::to_string(SQL_PT_PROCEDURE);
  // Sorted by name as bytes (upper case first); the aggregate is not there; over_fn(int) before
  // over_fn(text, text).
  const std::vector<answer_row> expected = {
      {db, schema_a, odd_procedure, std::nullopt, std::nullopt, std::nullopt, std::nullopt, p},
      {db, schema_a, "items", std::nullopt, std::nullopt, std::nullopt, std::nullopt, f},
      {db, schema_a, "over_fn", std::nullopt, std::nullopt, std::nullopt, std::nullopt, f},
      {db, schema_a, "over_fn", std::nullopt, std::nullopt, std::nullopt, std::nullopt, f},
      {db, schema_a, "rows_fn", std::nullopt, std::nullopt, std::nullopt, std::nullopt, f},
      {db, schema_a, "rowsxfn", std::nullopt, std::nullopt, std::nullopt, std::nullopt, f},
      {db, schema_a, "scalar_fn", std::nullopt, std::nullopt, std::nullopt, std::string("adds one"), f},
      {db, schema_a, "var_fn", std::nullopt, std::nullopt, std::nullopt, std::nullopt, f},
  };
  // The two over_fn rows are identical in every field. Only scalar_fn has REMARKS, taken from
  // COMMENT ON FUNCTION.
  EXPECT_EQ(rows, expected);

  // A null name with length 0 means every procedure of schema_b. This call must return plain
  // SQL_SUCCESS, not success with info.
  ASSERT_EQ(SQLProcedures(stmt, nullptr, 0, narrow_arg(schema_b.c_str()), SQL_NTS, nullptr, 0), SQL_SUCCESS);
  // The column names are read while the answer is open, before it is fetched.
  EXPECT_EQ(column_names(stmt), (std::vector<std::string>{"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME",
                                                          "NUM_INPUT_PARAMS", "NUM_OUTPUT_PARAMS", "NUM_RESULT_SETS",
                                                          "REMARKS", "PROCEDURE_TYPE"}));
  SQLSMALLINT type = 0;
  // Column 8, PROCEDURE_TYPE, must be described as SQL_SMALLINT.
  ASSERT_EQ(SQLDescribeCol(stmt, 8, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_SMALLINT);
  // Column 3 is PROCEDURE_NAME; schema_b holds only scalar_fn.
  EXPECT_EQ(names(fetch_rows(stmt), 3), (std::vector<std::string>{"scalar_fn"}));
}

TEST_F(Procedures, PatternsNamesAndTheEscape) {
  struct pattern_case {
    const char* schema;
    const char* name;
    std::vector<std::string> found;  // schema.name
  };
  // Cases in order: scalar_fn through the two-schema pattern; everything in schema_b; unescaped
  // '_' also matching the 'x' of rowsxfn; the escaped form matching only rows_fn; the aggregate
  // never listed; upper case not matching, because patterns compare case-sensitively; a schema
  // that does not exist.
  for (const pattern_case& c : std::vector<pattern_case>{
           {both_schemas.c_str(), "scalar_fn", {schema_a + ".scalar_fn", schema_b + ".scalar_fn"}},
           {schema_b.c_str(), "%", {schema_b + ".scalar_fn"}},
           {schema_a.c_str(), "rows_fn", {schema_a + ".rows_fn", schema_a + ".rowsxfn"}},
           {schema_a.c_str(), "rows\\_fn", {schema_a + ".rows_fn"}},
           {schema_a.c_str(), "agg%", {}},
           {schema_a.c_str(), "ROWS_FN", {}},
           {"catalog2_prc_0", "%", {}},
       }) {
    std::vector<std::string> found;
    // Indices 1 and 2 are PROCEDURE_SCHEM and PROCEDURE_NAME; both are dereferenced because every
    // listed row has them.
    for (const answer_row& r : procedures(nullptr, c.schema, c.name)) found.push_back(*r[1] + "." + *r[2]);
    EXPECT_EQ(found, c.found) << c.schema << " " << c.name;
  }
  // A catalog naming the connected database finds var_fn, and any other catalog name finds
  // nothing.
  EXPECT_FALSE(procedures(fixture_env::database().c_str(), schema_a.c_str(), "var_fn").empty());
  EXPECT_TRUE(procedures("postgres", schema_a.c_str(), "var_fn").empty());
}

TEST_F(Procedures, ProcedureColumnsGiveEveryArgumentAndResult) {
  struct column_case {
    std::string procedure;
    std::vector<answer_row> rows;  // COLUMN_NAME, COLUMN_TYPE, ORDINAL_POSITION, COLUMN_DEF
  };
  // This builds the four projected cells; COLUMN_DEF defaults to NULL.
  const auto row = [](const char* name, int type, int position, std::optional<std::string> def = std::nullopt) {
    return answer_row{name, std::to_string(type), std::to_string(position), std::move(def)};
  };
  // Cases in order: the procedure's IN, INOUT and OUT arguments; scalar_fn with b's default and
  // its return value, which has an empty name and position 0; rows_fn's argument followed by its
  // result columns; items, with no arguments, giving the columns of the table's row; var_fn's
  // variadic argument; rowsxfn, which returns void and gives no rows.
  for (const column_case& c : std::vector<column_case>{
           // In ODBC's order: by column type, then position.
           {odd_procedure, {row("src", in, 1), row("amount", inout, 2), row("note", out, 3)}},
           {"scalar_fn", {row("a", in, 1), row("b", in, 2, "'x'::text"), row("", ret, 0)}},
           {"rows_fn", {row("lim", in, 1), row("id", result, 1), row("label", result, 2)}},
           {"items", {row("Item Id", result, 1), row("price", result, 2)}},
           {"var_fn", {row("vals", in, 1), row("", ret, 0)}},
           {"rowsxfn", {}},
           // One group per signature, in the order SQLProcedures lists them.
           {"over_fn", {row("", in, 1), row("", ret, 0), row("", in, 1), row("", in, 2), row("", ret, 0)}},
       }) {
    const std::vector<answer_row> rows = procedure_columns(schema_a.c_str(), c.procedure.c_str(), nullptr);
    // Columns 4, 5, 18 and 14 (1-based) are COLUMN_NAME, COLUMN_TYPE, ORDINAL_POSITION and
    // COLUMN_DEF.
    EXPECT_EQ(project(rows, {4, 5, 18, 14}), c.rows) << c.procedure;
    // Indices are 0-based here: 0 to 2 are the catalog, schema and procedure, 11 is NULLABLE and
    // 18 is IS_NULLABLE, so every argument and result counts as nullable.
    for (const answer_row& r : rows) {
      EXPECT_EQ(r[0], fixture_env::database());
      EXPECT_EQ(r[1], schema_a);
      EXPECT_EQ(r[2], c.procedure);
      EXPECT_EQ(r[11], std::to_string(SQL_NULLABLE));
      EXPECT_EQ(r[18], std::string("YES"));
    }
  }
}

TEST_F(Procedures, TypeColumnsAreWhatAResultColumnOfTheTypeIsDescribedWith) {
  // Both the name and the column are "%", so this one answer holds every column of every procedure
  // in schema_a.
  const std::vector<answer_row> rows = procedure_columns(schema_a.c_str(), "%", "%");
  struct type_case {
    std::string procedure, column, type;
  };
  for (const type_case& c : std::vector<type_case>{{odd_procedure, "src", "int"},
                                                  {odd_procedure, "amount", "numeric"},
                                                  {odd_procedure, "note", "text"},
                                                  {"scalar_fn", "", "bigint"},
                                                  {"items", "price", "numeric(10,2)"},
                                                  {"var_fn", "vals", "int[]"}}) {
    const answer_row* found = nullptr;
    for (const answer_row& r : rows)
      if (r[2] == c.procedure && r[3] == c.column) found = &r;
    ASSERT_NE(found, nullptr) << c.procedure << "." << c.column;
    // Projecting 1-based columns 6 to 10 gives the same five fields, in the same order, that
    // described returns.
    answer_row type_fields = project({*found}, {6, 7, 8, 9, 10}).front();
    answer_row expected = described(c.type);
    // described always returns a number for the digits, so a NULL here is turned into "0" before
    // the two are compared.
    if (!type_fields[4]) type_fields[4] = "0";  // DECIMAL_DIGITS is NULL where it does not apply
    EXPECT_EQ(type_fields, expected) << c.procedure << "." << c.column << " " << c.type;
  }
}

TEST_F(Procedures, ColumnNamesArePatterns) {
  // "%o%" matches amount and note but not src.
  EXPECT_EQ(names(procedure_columns(schema_a.c_str(), odd_procedure.c_str(), "%o%"), 4),
            (std::vector<std::string>{"amount", "note"}));
  // An escaped underscore needs a literal '_', and the column name has a space there, so nothing
  // is found.
  EXPECT_EQ(names(procedure_columns(schema_a.c_str(), "items", "Item\\_Id"), 4), std::vector<std::string>{});
  // Unescaped, '_' matches the space in "Item Id".
  EXPECT_EQ(names(procedure_columns(schema_a.c_str(), "items", "Item_Id"), 4), (std::vector<std::string>{"Item Id"}));
  // Column 2 is PROCEDURE_SCHEM: the exact column "a" of scalar_fn gives one row for each schema,
  // schema_a first.
  EXPECT_EQ(names(procedure_columns(both_schemas.c_str(), "scalar\\_fn", "a"), 2),
            (std::vector<std::string>{schema_a, schema_b}));
}

TEST_F(Procedures, EmptyAnswerHasTheColumns) {
  // "postgres" is not the connected catalog, so the answer has no rows but must still have its
  // columns described; the column argument is null with length 0.
  ASSERT_EQ(SQLProcedureColumns(stmt, narrow_arg("postgres"), SQL_NTS, narrow_arg(schema_a.c_str()), SQL_NTS,
                                narrow_arg("%"), SQL_NTS, nullptr, 0),
            SQL_SUCCESS)
      << diags(stmt);
  EXPECT_EQ(column_names(stmt),
            (std::vector<std::string>{"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE",
                                      "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
                                      "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE",
                                      "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"}));
  const std::vector<SQLSMALLINT> expected_types = {SQL_VARCHAR, SQL_VARCHAR, SQL_VARCHAR, SQL_VARCHAR, SQL_SMALLINT,
                                                   SQL_SMALLINT, SQL_VARCHAR, SQL_INTEGER, SQL_INTEGER, SQL_SMALLINT,
                                                   SQL_SMALLINT, SQL_SMALLINT, SQL_VARCHAR, SQL_VARCHAR, SQL_SMALLINT,
                                                   SQL_SMALLINT, SQL_INTEGER, SQL_INTEGER, SQL_VARCHAR};
  // i counts ODBC's 1-based columns, so expected_types is read at i - 1.
  for (SQLUSMALLINT i = 1; i <= expected_types.size(); ++i) {
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, i, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    // A text column described as wide is accepted as SQL_VARCHAR.
    if (type == SQL_WVARCHAR) type = SQL_VARCHAR;
    EXPECT_EQ(type, expected_types[i - 1]) << "column " << i;
  }
  EXPECT_TRUE(fetch_rows(stmt).empty());
}

TEST_F(Procedures, MetadataIdComparesIdentifiers) {
  // With SQL_ATTR_METADATA_ID true, the arguments are identifiers, not patterns. The attribute
  // stays set on stmt for the rest of the case.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
  const std::string quoted_odd = quoted(odd_procedure);
  struct identifier_case {
    std::string name;
    std::size_t found;
  };
  for (const identifier_case& c : std::vector<identifier_case>{
           {"rows_fn", 1}, {"ROWS_FN", 1}, {"rows%", 0}, {"\"ROWS_FN\"", 0}, {quoted_odd, 1}, {odd_procedure, 0}}) {
    EXPECT_EQ(procedures(nullptr, schema_a.c_str(), c.name.c_str()).size(), c.found) << c.name;
  }
  // The unquoted column name LABEL finds label.
  EXPECT_EQ(names(procedure_columns(schema_a.c_str(), "rows_fn", "LABEL"), 4), (std::vector<std::string>{"label"}));
  // As an identifier, a null schema is an error with SQLSTATE HY009, and a null column in
  // SQLProcedureColumns gives the same error.
  EXPECT_EQ(SQLProcedures(stmt, nullptr, 0, nullptr, 0, narrow_arg("rows_fn"), SQL_NTS), SQL_ERROR);
  EXPECT_NE(diags(stmt).find("HY009"), std::string::npos) << diags(stmt);
  EXPECT_EQ(SQLProcedureColumns(stmt, nullptr, 0, narrow_arg(schema_a.c_str()), SQL_NTS, narrow_arg("rows_fn"),
                                SQL_NTS, nullptr, 0),
            SQL_ERROR);
  EXPECT_NE(diags(stmt).find("HY009"), std::string::npos) << diags(stmt);
}

TEST_F(Procedures, HostileArgumentsRunNothing) {
  // Each payload tries to end the string or identifier it is placed in and then drop the table,
  // using a single quote, a backslash before a quote, or a double quote.
  const std::string drop = "DROP TABLE " + schema_a + ".item; --";
  for (const std::string& hostile : {"x'; " + drop, "x\\'; " + drop, "x\"; " + drop}) {
    // Every payload is tried as the catalog, the schema, the procedure name and the column name,
    // and each must find nothing.
    EXPECT_TRUE(procedures(hostile.c_str(), schema_a.c_str(), "%").empty()) << hostile;
    EXPECT_TRUE(procedures(nullptr, hostile.c_str(), "%").empty()) << hostile;
    EXPECT_TRUE(procedures(nullptr, schema_a.c_str(), hostile.c_str()).empty()) << hostile;
    EXPECT_TRUE(procedure_columns(schema_a.c_str(), "%", hostile.c_str()).empty()) << hostile;
  }
  // The table's columns are still listed, which shows that none of the payloads ran as a
  // statement.
  EXPECT_EQ(names(procedure_columns(schema_a.c_str(), "items", "%"), 4),
            (std::vector<std::string>{"Item Id", "price"}))
      << "the table is still there";
}

TEST_F(Procedures, LengthsWithoutTerminatorsAreHonoured) {
  const std::string schema_and_more = schema_a + "GARBAGE";
  // The length cuts off "GARBAGE" after the schema name, and a length of 6 keeps "var_fn" out of
  // "var_fnXYZ".
  ASSERT_EQ(SQLProcedures(stmt, nullptr, 0, narrow_arg(schema_and_more.c_str()),
                          static_cast<SQLSMALLINT>(schema_a.size()), narrow_arg("var_fnXYZ"), 6),
            SQL_SUCCESS)
      << diags(stmt);
  EXPECT_EQ(names(fetch_rows(stmt), 3), (std::vector<std::string>{"var_fn"}));
  // A length of 7 keeps "rows_fn", and 5 turns "labelled" into "label".
  ASSERT_EQ(SQLProcedureColumns(stmt, nullptr, 0, narrow_arg(schema_and_more.c_str()),
                                static_cast<SQLSMALLINT>(schema_a.size()), narrow_arg("rows_fnXYZ"), 7,
                                narrow_arg("labelled"), 5),
            SQL_SUCCESS)
      << diags(stmt);
  EXPECT_EQ(names(fetch_rows(stmt), 4), (std::vector<std::string>{"label"}));
  // A negative length other than SQL_NTS, such as -7, is an error with SQLSTATE HY090.
  EXPECT_EQ(SQLProcedures(stmt, nullptr, 0, nullptr, 0, narrow_arg("x"), -7), SQL_ERROR);
  EXPECT_NE(diags(stmt).find("HY090"), std::string::npos) << diags(stmt);
}

TEST_F(Procedures, WideFormsGiveTheSameAnswer) {
  const std::vector<answer_row> narrow = procedures(nullptr, schema_a.c_str(), "%");
  // The same names are built as wide strings; "rows_fnXYZ" is later cut to 7 characters by its
  // length.
  wide_arg schema(schema_a.c_str()), all("%"), odd(odd_procedure.c_str()), rows_fn("rows_fnXYZ");
  ASSERT_EQ(SQLProceduresW(stmt, nullptr, 0, schema.get(), SQL_NTS, all.get(), SQL_NTS), SQL_SUCCESS) << diags(stmt);
  // The wide call must give the narrow call's rows, field for field.
  EXPECT_EQ(fetch_rows(stmt), narrow);
  const std::vector<answer_row> narrow_columns = procedure_columns(schema_a.c_str(), odd_procedure.c_str(), "%");
  ASSERT_EQ(SQLProcedureColumnsW(stmt, nullptr, 0, schema.get(), SQL_NTS, odd.get(), SQL_NTS, all.get(), SQL_NTS),
            SQL_SUCCESS)
      << diags(stmt);
  EXPECT_EQ(fetch_rows(stmt), narrow_columns);
  ASSERT_EQ(SQLProcedureColumnsW(stmt, nullptr, 0, schema.get(), SQL_NTS, rows_fn.get(), 7, nullptr, 0), SQL_SUCCESS);
  // A length of 7 keeps rows_fn; the argument comes first, then the result columns in position
  // order.
  EXPECT_EQ(names(fetch_rows(stmt), 4), (std::vector<std::string>{"lim", "id", "label"}));
}

TEST_F(Procedures, ManualCommitRunsInTheApplicationsTransaction) {
  // With autocommit off, the catalog calls run inside the application's open transaction.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  // The function is created but not committed, and the catalog call in the same transaction must
  // still see it.
  run("CREATE FUNCTION " + schema_a + ".uncommitted_fn() RETURNS int LANGUAGE sql AS 'SELECT 1'");
  EXPECT_EQ(names(procedures(nullptr, schema_a.c_str(), "uncommitted%"), 3),
            (std::vector<std::string>{"uncommitted_fn"}));
  // After the rollback, the uncommitted function is no longer listed.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_TRUE(procedures(nullptr, schema_a.c_str(), "uncommitted%").empty());

  // After a failed statement the transaction is aborted; the next one answers as before.
  EXPECT_EQ(exec(stmt, "SELECT 1/0"), SQL_ERROR);
  // The rollback ends the aborted transaction, so the next catalog call succeeds; var_fn gives
  // vals and its unnamed return value.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(names(procedure_columns(schema_a.c_str(), "var_fn", "%"), 4), (std::vector<std::string>{"vals", ""}));
  // Autocommit is turned back on before TearDown runs its drops.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
            SQL_SUCCESS);
}

}  // namespace
