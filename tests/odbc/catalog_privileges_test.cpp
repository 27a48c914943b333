// SQLTablePrivileges and SQLColumnPrivileges through the driver manager: exactly the grants that
// exist (the owner's, PUBLIC's, another role's; on tables and on columns) of the named schema
// only, in ODBC's order; patterns and names; the '\' escape; SQL_ATTR_METADATA_ID; hostile
// arguments; lengths without terminators; the wide forms.
#include <algorithm>
#include <unistd.h>

#include <string>
#include <vector>

#include "catalog_answer.h"

namespace {

// Schemas of this process's own (the cases of one suite run in parallel, each in a process):
// "<prefix>a_<pid>" and "<prefix>b_<pid>", and a pattern that matches exactly those two.
const std::string pid = std::to_string(getpid());
const std::string schema_a = "catalog2_pva_" + pid;
const std::string schema_b = "catalog2_pvb_" + pid;
// In C++ this reads catalog2\_pv_\_<pid>. Each "\_" matches a literal underscore, and the bare "_"
// after "pv" matches any one character: "a" in schema_a and "b" in schema_b.
const std::string both_schemas = "catalog2\\_pv_\\_" + pid;
const std::string odd_table = "Priv Tab'le " + pid;  // mixed case, a space, a quote
const std::string wide_table = "priv_\xC4\xAB";  // U+012B, whose low byte is '+'

// Each test runs on freshly built objects. SetUp drops both schemas, then creates them, their
// tables and the grants. TearDown drops them again.
class Privileges : public catalog_test {
 protected:
  void SetUp() override {
    catalog_test::SetUp();
    // When the base fixture skipped the test, no connection is available, so nothing is built.
    if (IsSkipped()) return;
    owner = fixture_role::trust().user;
    other = fixture_role::md5().user;
    // Clears leftovers from an earlier run of this process id before the CREATE statements, which
    // would otherwise fail.
    cleanup();
    const std::string a = schema_a + "." + quoted(odd_table), b = schema_b + "." + quoted(odd_table);
    // Order matters: schemas before tables, and tables before their grants. Schema a's table gets
    // SELECT to PUBLIC, INSERT with grant option and UPDATE to other, SELECT on "Note x" to other,
    // and UPDATE on "Id" to PUBLIC. Schema b's table gets DELETE to PUBLIC.
    for (const std::string& text : {
             "CREATE SCHEMA " + schema_a, "CREATE SCHEMA " + schema_b,
             "CREATE TABLE " + a + " (\"Id\" int, \"Note x\" text, secret text)",
             "CREATE TABLE " + b + " (id int)",
             "CREATE TABLE " + schema_a + ".p_t (k int)", "CREATE TABLE " + schema_a + ".pxt (k int)",
             "CREATE TABLE " + schema_a + "." + quoted(wide_table) + " (k int)",
             "GRANT SELECT ON " + a + " TO PUBLIC",
             "GRANT INSERT ON " + a + " TO " + quoted(other) + " WITH GRANT OPTION",
             "GRANT UPDATE ON " + a + " TO " + quoted(other),
             "GRANT SELECT (\"Note x\") ON " + a + " TO " + quoted(other),
             "GRANT UPDATE (\"Id\") ON " + a + " TO PUBLIC",
             "GRANT DELETE ON " + b + " TO PUBLIC",
         })
      run(text);
  }
  void TearDown() override {
    // cleanup runs statements on stmt, so it is skipped when no statement handle was made.
    if (stmt != SQL_NULL_HANDLE) cleanup();
    catalog_test::TearDown();
  }
  void cleanup() {
    // Closes any cursor left open by the test, so the DROP statements can run on stmt.
    SQLFreeStmt(stmt, SQL_CLOSE);
    for (const std::string& s : {schema_a, schema_b}) exec(stmt, "DROP SCHEMA IF EXISTS " + s + " CASCADE");
    SQLFreeStmt(stmt, SQL_CLOSE);
  }

  // A failed call is recorded with EXPECT rather than ASSERT, so the test goes on with whatever
  // rows are fetched.
  std::vector<answer_row> table_privileges(const char* catalog, const char* schema, const char* table) {
    const SQLRETURN rc =
        SQLTablePrivileges(stmt, narrow_arg(catalog), SQL_NTS, narrow_arg(schema), SQL_NTS, narrow_arg(table), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diags(stmt);
    return fetch_rows(stmt);
  }
  // The catalog is always null here; only schema, table and column vary.
  std::vector<answer_row> column_privileges(const char* schema, const char* table, const char* column) {
    const SQLRETURN rc = SQLColumnPrivileges(stmt, nullptr, 0, narrow_arg(schema), SQL_NTS, narrow_arg(table),
                                             SQL_NTS, narrow_arg(column), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diags(stmt);
    return fetch_rows(stmt);
  }
  // The owner's default privileges (grantable by the owner) with the given grants to others,
  // as rows of (schema, table, grantor, grantee, privilege, grantable) in ODBC's order.
  std::vector<answer_row> expected_table_rows(const std::string& schema, const std::string& table,
                                              const std::vector<answer_row>& privilege_grantee_grantable) {
    std::vector<answer_row> out;
    // Each (privilege, grantee, grantable) becomes a full row with the owner as grantor. Grantee
    // and privilege trade places to match ODBC's column order.
    for (const answer_row& g : sorted_grants(privilege_grantee_grantable))
      out.push_back({schema, table, owner, g[1], g[0], g[2]});
    return out;
  }

  // Grants as (privilege, grantee, grantable) in ODBC's order: by privilege, then grantee.
  static std::vector<answer_row> sorted_grants(std::vector<answer_row> grants) {
    // Sorts by privilege, then grantee. The sort is stable, so grants with the same pair keep
    // their input order.
    std::stable_sort(grants.begin(), grants.end(), [](const answer_row& x, const answer_row& y) {
      return x[0] != y[0] ? *x[0] < *y[0] : *x[1] < *y[1];
    });
    return grants;
  }

  // Set in SetUp from the fixture's trust and md5 roles. owner creates every object, and other
  // receives some grants.
  std::string owner, other;
};

TEST_F(Privileges, TablePrivilegesListEveryGrantOfTheNamedSchemaInOrder) {
  const std::string db = fixture_env::database();
  // The owner holds all seven table privileges, each grantable. other's INSERT is grantable
  // because it was granted WITH GRANT OPTION, while PUBLIC's SELECT and other's UPDATE are not.
  const std::vector<answer_row> in_a = expected_table_rows(
      schema_a, odd_table,
      {{"DELETE", owner, "YES"}, {"INSERT", other, "YES"}, {"INSERT", owner, "YES"}, {"REFERENCES", owner, "YES"},
       {"SELECT", "PUBLIC", "NO"}, {"SELECT", owner, "YES"}, {"TRIGGER", owner, "YES"}, {"TRUNCATE", owner, "YES"},
       {"UPDATE", other, "NO"}, {"UPDATE", owner, "YES"}});
  const std::vector<answer_row> in_b = expected_table_rows(
      schema_b, odd_table,
      {{"DELETE", "PUBLIC", "NO"}, {"DELETE", owner, "YES"}, {"INSERT", owner, "YES"}, {"REFERENCES", owner, "YES"},
       {"SELECT", owner, "YES"}, {"TRIGGER", owner, "YES"}, {"TRUNCATE", owner, "YES"}, {"UPDATE", owner, "YES"}});

  std::vector<answer_row> rows = table_privileges(nullptr, schema_a.c_str(), odd_table.c_str());
  // Every row's TABLE_CAT is the current database, even though no catalog was passed.
  for (const answer_row& r : rows) EXPECT_EQ(r[0], db);
  // project takes column numbers counted from 1, as ODBC numbers them, so 2 to 7 drop TABLE_CAT
  // and line up with expected_table_rows.
  EXPECT_EQ(project(rows, {2, 3, 4, 5, 6, 7}), in_a);
  EXPECT_EQ(project(table_privileges(db.c_str(), schema_b.c_str(), odd_table.c_str()), {2, 3, 4, 5, 6, 7}), in_b);

  // A schema pattern over both: a's rows, then b's.
  std::vector<answer_row> both = in_a;
  both.insert(both.end(), in_b.begin(), in_b.end());
  // An empty catalog and the two-schema pattern give schema a's full block, then schema b's, so
  // rows are sorted by schema before privilege.
  EXPECT_EQ(project(table_privileges("", both_schemas.c_str(), odd_table.c_str()), {2, 3, 4, 5, 6, 7}), both);
}

TEST_F(Privileges, ColumnPrivilegesJoinTableGrantsWithColumnGrants) {
  // Table grants a column can carry hold for every column; column grants for theirs only.
  const auto rows_for = [&](const std::string& column, std::vector<answer_row> extra) {
    // The table grants that also have a column form: INSERT, REFERENCES, SELECT and UPDATE.
    // DELETE, TRIGGER and TRUNCATE have no column form and so never show up for a column.
    std::vector<answer_row> grants = {{"INSERT", other, "YES"}, {"INSERT", owner, "YES"},
                                      {"REFERENCES", owner, "YES"}, {"SELECT", "PUBLIC", "NO"},
                                      {"SELECT", owner, "YES"}, {"UPDATE", other, "NO"}, {"UPDATE", owner, "YES"}};
    grants.insert(grants.end(), extra.begin(), extra.end());
    std::vector<answer_row> out;
    // Column order is schema, table, column, grantor, grantee, privilege, grantable, matching
    // project's columns 2 to 8.
    for (const answer_row& g : sorted_grants(grants)) out.push_back({schema_a, odd_table, column, owner, g[1], g[0], g[2]});
    return out;
  };
  // Id also gets PUBLIC's column UPDATE, and "Note x" gets other's column SELECT without grant
  // option. secret has only the table grants.
  const std::vector<answer_row> id = rows_for("Id", {{"UPDATE", "PUBLIC", "NO"}});
  const std::vector<answer_row> note = rows_for("Note x", {{"SELECT", other, "NO"}});
  const std::vector<answer_row> secret = rows_for("secret", {});

  EXPECT_EQ(project(column_privileges(schema_a.c_str(), odd_table.c_str(), "Id"), {2, 3, 4, 5, 6, 7, 8}), id);
  EXPECT_EQ(project(column_privileges(schema_a.c_str(), odd_table.c_str(), "Note%"), {2, 3, 4, 5, 6, 7, 8}), note);
  std::vector<answer_row> all = id;
  all.insert(all.end(), note.begin(), note.end());
  all.insert(all.end(), secret.begin(), secret.end());
  // A null column name gives every column, ordered by name: "Id", "Note x", then "secret", since
  // uppercase sorts before lowercase.
  EXPECT_EQ(project(column_privileges(schema_a.c_str(), odd_table.c_str(), nullptr), {2, 3, 4, 5, 6, 7, 8}), all);

  // Schema b's table of the same name is not mixed in; without a schema both come, a first.
  const std::vector<answer_row> b_rows = column_privileges(schema_b.c_str(), odd_table.c_str(), "%");
  ASSERT_FALSE(b_rows.empty());
  for (const answer_row& r : b_rows) EXPECT_EQ(r[1], schema_b);
  const std::vector<answer_row> unqualified = column_privileges(nullptr, odd_table.c_str(), "%");
  // The size check also shows no other schema's table of this name is mixed in; the process id in
  // the name keeps it unique.
  ASSERT_EQ(unqualified.size(), all.size() + b_rows.size());
  EXPECT_EQ(unqualified.front()[1], schema_a);
  EXPECT_EQ(unqualified.back()[1], schema_b);
}

TEST_F(Privileges, PatternsNamesAndTheEscape) {
  // Collapses runs of equal TABLE_NAME (index 2) into one name, which relies on each table's rows
  // coming together.
  const auto tables = [&](const std::vector<answer_row>& rows) {
    std::vector<std::string> names;
    for (const answer_row& r : rows)
      if (names.empty() || names.back() != *r[2]) names.push_back(*r[2]);
    return names;
  };
  struct pattern_case {
    const char* table;
    std::vector<std::string> found;
  };
  for (const pattern_case& c : std::vector<pattern_case>{
           {"p_t", {"p_t", "pxt"}}, {"p\\_t", {"p_t"}}, {"px%", {"pxt"}}, {"P_T", {}}, {"", {}}}) {
    EXPECT_EQ(tables(table_privileges(nullptr, schema_a.c_str(), c.table)), c.found) << c.table;
  }
  // The table of SQLColumnPrivileges is a name: "p_t" is not a pattern.
  const std::vector<answer_row> columns = column_privileges(schema_a.c_str(), "p_t", "%");
  ASSERT_FALSE(columns.empty());
  for (const answer_row& r : columns) EXPECT_EQ(r[2], std::string("p_t"));
  EXPECT_TRUE(column_privileges(schema_a.c_str(), "p%", "%").empty());
  // ... and its column name is one.
  EXPECT_TRUE(column_privileges(schema_a.c_str(), "p_t", "K").empty());
  EXPECT_FALSE(column_privileges(schema_a.c_str(), "p_t", "_").empty());
}

TEST_F(Privileges, CatalogOtherThanTheCurrentDatabaseFindsNothing) {
  // Both the current database's name and an empty catalog find the table.
  EXPECT_FALSE(table_privileges(fixture_env::database().c_str(), schema_a.c_str(), "p_t").empty());
  EXPECT_FALSE(table_privileges("", schema_a.c_str(), "p_t").empty());
  ASSERT_EQ(SQLTablePrivileges(stmt, narrow_arg("postgres"), SQL_NTS, narrow_arg(schema_a.c_str()), SQL_NTS,
                               narrow_arg("p_t"), SQL_NTS),
            SQL_SUCCESS)
      << diags(stmt);
  // An empty answer still has the columns.
  EXPECT_EQ(column_names(stmt), (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "GRANTOR",
                                                          "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"}));
  EXPECT_TRUE(fetch_rows(stmt).empty());
  ASSERT_EQ(SQLColumnPrivileges(stmt, narrow_arg("postgres"), SQL_NTS, narrow_arg(schema_a.c_str()), SQL_NTS,
                                narrow_arg("p_t"), SQL_NTS, nullptr, 0),
            SQL_SUCCESS)
      << diags(stmt);
  EXPECT_EQ(column_names(stmt), (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME",
                                                          "GRANTOR", "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"}));
  EXPECT_TRUE(fetch_rows(stmt).empty());
}

// Every one of the eight result columns must be character data, whether reported as SQL_VARCHAR or
// SQL_WVARCHAR.
TEST_F(Privileges, ResultColumnsAreVarchar) {
  ASSERT_EQ(SQLColumnPrivileges(stmt, nullptr, 0, narrow_arg(schema_a.c_str()), SQL_NTS, narrow_arg("p_t"), SQL_NTS,
                                nullptr, 0),
            SQL_SUCCESS);
  for (SQLUSMALLINT i = 1; i <= 8; ++i) {
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, i, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_TRUE(type == SQL_VARCHAR || type == SQL_WVARCHAR) << "column " << i << ": " << type;
  }
}

TEST_F(Privileges, MetadataIdComparesIdentifiers) {
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
  struct identifier_case {
    std::string table;
    std::size_t tables_found;
  };
  const std::string quoted_odd = quoted(odd_table);
  // Unquoted names match without regard to case, while quoted names must match exactly. "p%" is
  // then a name rather than a pattern, so it matches nothing. odd_table is found only in quoted
  // form.
  for (const identifier_case& c : std::vector<identifier_case>{
           {"p_t", 1}, {"P_T", 1}, {"p%", 0}, {"\"P_T\"", 0}, {quoted_odd, 1}, {odd_table, 0}}) {
    const std::vector<answer_row> rows = table_privileges(nullptr, schema_a.c_str(), c.table.c_str());
    std::size_t tables = 0;
    // Counts distinct tables as the number of places where TABLE_NAME changes from the previous
    // row.
    for (std::size_t i = 0; i < rows.size(); ++i) tables += i == 0 || rows[i][2] != rows[i - 1][2];
    EXPECT_EQ(tables, c.tables_found) << c.table;
  }
  // Identifiers must be given.
  EXPECT_EQ(SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, narrow_arg("p_t"), SQL_NTS), SQL_ERROR);
  EXPECT_NE(diags(stmt).find("HY009"), std::string::npos) << diags(stmt);
  EXPECT_EQ(SQLColumnPrivileges(stmt, nullptr, 0, narrow_arg(schema_a.c_str()), SQL_NTS, narrow_arg("p_t"), SQL_NTS,
                                nullptr, 0),
            SQL_ERROR);
  EXPECT_NE(diags(stmt).find("HY009"), std::string::npos) << diags(stmt);
}

TEST_F(Privileges, ColumnPrivilegesNeedATable) {
  // A null table name fails with HY009 even without SQL_ATTR_METADATA_ID.
  EXPECT_EQ(SQLColumnPrivileges(stmt, nullptr, 0, narrow_arg(schema_a.c_str()), SQL_NTS, nullptr, 0, nullptr, 0),
            SQL_ERROR);
  EXPECT_NE(diags(stmt).find("HY009"), std::string::npos) << diags(stmt);
}

TEST_F(Privileges, HostileArgumentsRunNothing) {
  const std::string drop = "DROP TABLE " + schema_a + ".p_t; --";
  // The same DROP is hidden behind a single quote, a backslash-escaped quote and a double quote.
  // Each is tried as table, schema and column argument.
  for (const std::string& hostile : {"x'; " + drop, "x\\'; " + drop, "x\"; " + drop}) {
    EXPECT_TRUE(table_privileges(nullptr, schema_a.c_str(), hostile.c_str()).empty()) << hostile;
    EXPECT_TRUE(table_privileges(nullptr, hostile.c_str(), "p_t").empty()) << hostile;
    EXPECT_TRUE(column_privileges(schema_a.c_str(), hostile.c_str(), "%").empty()) << hostile;
    EXPECT_TRUE(column_privileges(schema_a.c_str(), "p_t", hostile.c_str()).empty()) << hostile;
  }
  // p_t still has grants, so none of the DROPs above ran.
  EXPECT_FALSE(table_privileges(nullptr, schema_a.c_str(), "p_t").empty()) << "the table is still there";
}

TEST_F(Privileges, LengthsWithoutTerminatorsAreHonoured) {
  const std::string schema_and_more = schema_a + "GARBAGE";
  // The schema length stops before "GARBAGE", and 3 keeps "pxt" out of "pxtzzz".
  ASSERT_EQ(SQLTablePrivileges(stmt, nullptr, 0, narrow_arg(schema_and_more.c_str()),
                               static_cast<SQLSMALLINT>(schema_a.size()), narrow_arg("pxtzzz"), 3),
            SQL_SUCCESS)
      << diags(stmt);
  const std::vector<answer_row> rows = fetch_rows(stmt);
  ASSERT_FALSE(rows.empty());
  for (const answer_row& r : rows) EXPECT_EQ(r[2], std::string("pxt"));
  // The column length 1 cuts "kk" to "k", the one column pxt has.
  ASSERT_EQ(SQLColumnPrivileges(stmt, nullptr, 0, narrow_arg(schema_and_more.c_str()),
                                static_cast<SQLSMALLINT>(schema_a.size()), narrow_arg("pxtzzz"), 3, narrow_arg("kk"), 1),
            SQL_SUCCESS)
      << diags(stmt);
  // The first row for pxt's column k is the owner's INSERT, since INSERT sorts before REFERENCES,
  // SELECT and UPDATE.
  EXPECT_EQ(project(fetch_rows(stmt), {3, 4, 6, 7}).front(), (answer_row{"pxt", "k", owner, "INSERT"}));
  // A negative length other than SQL_NTS is an invalid string length, HY090.
  EXPECT_EQ(SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, narrow_arg("p_t"), -5), SQL_ERROR);
  EXPECT_NE(diags(stmt).find("HY090"), std::string::npos) << diags(stmt);
}

TEST_F(Privileges, WideFormsGiveTheSameAnswer) {
  const std::vector<answer_row> narrow = table_privileges(nullptr, schema_a.c_str(), odd_table.c_str());
  // wide_arg is built from the same narrow strings, so the answers can be compared cell by cell.
  wide_arg schema(schema_a.c_str()), table(odd_table.c_str());
  ASSERT_EQ(SQLTablePrivilegesW(stmt, nullptr, 0, schema.get(), SQL_NTS, table.get(), SQL_NTS), SQL_SUCCESS)
      << diags(stmt);
  EXPECT_EQ(fetch_rows(stmt), narrow);

  // A name outside ASCII is read as the characters it is, not their low bytes.
  wide_arg non_ascii(wide_table.c_str());
  ASSERT_EQ(SQLTablePrivilegesW(stmt, nullptr, 0, schema.get(), SQL_NTS, non_ascii.get(), SQL_NTS), SQL_SUCCESS);
  const std::vector<answer_row> rows = fetch_rows(stmt);
  ASSERT_FALSE(rows.empty());
  // The name comes back as the same bytes as the narrow name in wide_table.
  EXPECT_EQ(rows.front()[2], wide_table);

  wide_arg note("Note%"), note_len("Note xyz");
  const std::vector<answer_row> narrow_columns = column_privileges(schema_a.c_str(), odd_table.c_str(), "Note%");
  ASSERT_EQ(SQLColumnPrivilegesW(stmt, nullptr, 0, schema.get(), SQL_NTS, table.get(), SQL_NTS, note.get(), SQL_NTS),
            SQL_SUCCESS)
      << diags(stmt);
  EXPECT_EQ(fetch_rows(stmt), narrow_columns);
  // Wide lengths count characters.
  ASSERT_EQ(SQLColumnPrivilegesW(stmt, nullptr, 0, schema.get(), SQL_NTS, table.get(), SQL_NTS, note_len.get(), 6),
            SQL_SUCCESS);
  EXPECT_EQ(fetch_rows(stmt), narrow_columns);
}

}  // namespace
