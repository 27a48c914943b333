// Test support for the catalog functions: a connected fixture that builds, for each test, two
// schemas of its own holding the objects the catalog functions report, and helpers that read
// a catalog answer whole.
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "odbc_fixture.h"

using cell = std::optional<std::string>;
using table_rows = std::vector<std::vector<cell>>;

// Each test builds two schemas named after its own lower-cased test name, so no two tests in the
// suite share objects; s1 holds nearly everything, and s2 holds only a second table named parent,
// so catalog answers can be checked for telling the schemas apart.
class catalog_schema_test : public connected_test {
 protected:
  void SetUp() override {
    connected_test::SetUp();
    // When the connection was skipped or failed, s1 stays empty, and TearDown checks for that
    // before dropping anything.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : test) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    s1 = "catalog1_" + test + "_a";
    s2 = "catalog1_" + test + "_b";
    // Schemas left by an earlier run that stopped before TearDown are dropped first, so CREATE
    // SCHEMA does not fail on them.
    drop_schemas();
    // The statements run in this order because comments, foreign keys, indexes and the view name
    // objects made by earlier statements; a failing statement is reported with its text and the
    // driver's diagnostics.
    for (const std::string& ddl : {
             "CREATE SCHEMA " + s1,
             "CREATE SCHEMA " + s2,
             // the primary key's order (c, a) is not the columns' order
             "CREATE TABLE " + s1 + ".parent (a int, b text DEFAULT 'x', c int NOT NULL, PRIMARY KEY (c, a))",
             "COMMENT ON TABLE " + s1 + ".parent IS 'parent table'",
             "COMMENT ON COLUMN " + s1 + ".parent.b IS 'the b'",
             "CREATE TABLE " + s2 + ".parent (x int PRIMARY KEY, y text)",
             "CREATE TABLE " + s1 + ".child (id int PRIMARY KEY, pa int, pc int, note text, "
             "CONSTRAINT child_parent_fk FOREIGN KEY (pc, pa) REFERENCES " + s1 + ".parent (c, a) "
             "ON UPDATE SET NULL ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED)",
             "CREATE UNIQUE INDEX child_u ON " + s1 + ".child (note, pa)",
             "CREATE INDEX child_n ON " + s1 + ".child (pc DESC, id)",
             "CREATE INDEX child_e ON " + s1 + ".child (lower(note))",
             "CREATE TABLE " + s1 + ".loose (v int, gone int, w text)",
             "ALTER TABLE " + s1 + ".loose DROP COLUMN gone",
             "CREATE TABLE " + s1 + ".uonly (u int NOT NULL UNIQUE, v int)",
             "CREATE VIEW " + s1 + ".a_view AS SELECT a, c FROM " + s1 + ".parent",
             "CREATE TABLE " + s1 + ".\"Mixed Case\" (\"Odd Col\" int PRIMARY KEY, \"it's\" text)",
             "CREATE TABLE " + s1 + ".\"it's\" (q int)",
             "CREATE TABLE " + s1 + ".my_table (i int)",
             "CREATE TABLE " + s1 + ".myxtable (i int)",
             "CREATE TABLE " + s1 + ".canary (i int)",
         })
      run(ddl);
  }
  void TearDown() override {
    // No statement handle or no schema names means SetUp never got as far as creating the schemas.
    if (stmt != SQL_NULL_HANDLE && !s1.empty()) {
      SQLFreeStmt(stmt, SQL_CLOSE);
      drop_schemas();
    }
    connected_test::TearDown();
  }
  void drop_schemas() {
    for (const std::string& s : {s1, s2}) {
      // The return code is ignored: IF EXISTS covers a schema that is absent, and CASCADE removes
      // its tables, view and indexes with it.
      exec(stmt, "DROP SCHEMA IF EXISTS " + s + " CASCADE");
      SQLFreeStmt(stmt, SQL_CLOSE);
    }
  }
  void run(const std::string& text) {
    ASSERT_TRUE(SQL_SUCCEEDED(exec(stmt, text))) << text << ": " << diags(stmt);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  static SQLCHAR* text(const std::string& s) { return sql(s); }

  // Every row of the statement's result, each value as text (NULL as nullopt); the cursor is
  // closed afterwards.
  table_rows fetch_all(SQLHSTMT s) {
    table_rows out;
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQLNumResultCols(s, &columns), SQL_SUCCESS) << diags(s);
    // Reading stops at the first fetch that returns anything other than SQL_SUCCESS, SQL_NO_DATA
    // included.
    while (SQLFetch(s) == SQL_SUCCESS) {
      std::vector<cell> row;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        char buffer[1024];
        SQLLEN indicator = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(s, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator))) << diags(s);
        // A value longer than the buffer holds (1023 bytes plus terminator) comes back cut to fit.
        row.push_back(indicator == SQL_NULL_DATA ? cell() : cell(std::string(buffer)));
      }
      out.push_back(std::move(row));
    }
    SQLFreeStmt(s, SQL_CLOSE);
    return out;
  }
  // The values of one column of every row.
  static std::vector<cell> column_of(const table_rows& rows, std::size_t index) {
    std::vector<cell> out;
    // A row too short for the index gives nullopt, the same as a NULL value; for example, index 3
    // of a two-column row.
    for (const auto& r : rows) out.push_back(index < r.size() ? r[index] : cell());
    return out;
  }
  static std::vector<cell> cells(std::initializer_list<const char*> values) {
    std::vector<cell> out;
    // A null pointer in the list stands for an expected NULL cell.
    for (const char* v : values) out.push_back(v == nullptr ? cell() : cell(v));
    return out;
  }
  // The result's column names and SQL types.
  std::vector<std::pair<std::string, SQLSMALLINT>> shape(SQLHSTMT s) {
    std::vector<std::pair<std::string, SQLSMALLINT>> out;
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQLNumResultCols(s, &columns), SQL_SUCCESS) << diags(s);
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      SQLCHAR name[128];
      SQLSMALLINT type = 0;
      EXPECT_EQ(SQLDescribeCol(s, c, name, sizeof name, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
      out.emplace_back(reinterpret_cast<char*>(name), type);
    }
    return out;
  }
  bool canary_alive() {
    // The canary table is created with the others; if the SELECT fails, the table or its schema is
    // gone.
    const bool alive = SQL_SUCCEEDED(exec(stmt, "SELECT 1 FROM " + s1 + ".canary"));
    SQLFreeStmt(stmt, SQL_CLOSE);
    return alive;
  }

  std::string s1, s2;
};
