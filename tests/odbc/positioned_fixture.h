// Test support for positioned updates and bulk operations: a table of the test's own, a second
// connection that changes it behind the cursor's back, and rowset buffers for (id, name) bound
// column-wise or row-wise.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "odbc_fixture.h"

// The rowset buffers of two columns, id (SQL_C_SLONG) and name (SQL_C_CHAR).
class rowset_buffers {
 public:
  static constexpr SQLLEN name_size = 32;
  rowset_buffers(SQLULEN rows, bool row_wise) : rows_(rows), row_wise_(row_wise), by_row_(rows) {
    ids_.resize(rows);
    id_ind_.resize(rows);
    names_.resize(rows * name_size);
    name_ind_.resize(rows);
  }
  void bind(SQLHSTMT s) {
    SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows_), 0);
    if (row_wise_) {
      SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(row)), 0);
      ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &by_row_[0].id, 0, &by_row_[0].id_ind), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, by_row_[0].name, name_size, &by_row_[0].name_ind), SQL_SUCCESS);
    } else {
      ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, ids_.data(), 0, id_ind_.data()), SQL_SUCCESS);
      ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, names_.data(), name_size, name_ind_.data()), SQL_SUCCESS);
    }
  }
  SQLINTEGER& id(SQLULEN k) { return row_wise_ ? by_row_[k].id : ids_[k]; }
  SQLLEN& id_ind(SQLULEN k) { return row_wise_ ? by_row_[k].id_ind : id_ind_[k]; }
  char* name(SQLULEN k) { return row_wise_ ? by_row_[k].name : &names_[k * name_size]; }
  SQLLEN& name_ind(SQLULEN k) { return row_wise_ ? by_row_[k].name_ind : name_ind_[k]; }
  void set_name(SQLULEN k, const std::string& v) {
    std::strncpy(name(k), v.c_str(), name_size - 1);
    name(k)[name_size - 1] = '\0';
    name_ind(k) = SQL_NTS;
  }
  SQLULEN size() const { return rows_; }

 private:
  struct row {
    SQLINTEGER id = 0;
    SQLLEN id_ind = 0;
    char name[name_size] = {};
    SQLLEN name_ind = 0;
  };
  SQLULEN rows_;
  bool row_wise_;
  std::vector<row> by_row_;
  std::vector<SQLINTEGER> ids_;
  std::vector<SQLLEN> id_ind_;
  std::vector<char> names_;
  std::vector<SQLLEN> name_ind_;
};

class positioned_test : public connected_test {
 protected:
  void SetUp() override {
    connected_test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A table of the test's own (the tests run in parallel): its name, with a parameterised
    // test's instance (".../StaticRowWiseRowset10Keyed"), cut to fit an identifier with a hash
    // of the whole name at its end.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    table = "pos_";
    for (char c : name) table += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    if (table.size() > 60) {
      char hash[17];
      std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(name));
      table = table.substr(0, 43) + "_" + hash;
    }
    other = new_stmt();
  }
  void TearDown() override {
    if (other != SQL_NULL_HANDLE) {
      SQLFreeStmt(other, SQL_CLOSE);
      exec(other, "DROP TABLE IF EXISTS " + table);
    }
    connected_test::TearDown();
  }
  // Runs a statement on the second statement handle (no cursor of its own afterwards).
  void run(const std::string& text) {
    SQLFreeStmt(other, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(exec(other, text))) << text << ": " << diags(other);
    SQLFreeStmt(other, SQL_CLOSE);
  }
  // A table of `rows` rows: id 1..rows, name "n<id>", note 'keep'.
  void make_table(int rows, bool keyed = true) {
    run("DROP TABLE IF EXISTS " + table);
    run("CREATE TABLE " + table + " (id int" + (keyed ? " PRIMARY KEY" : "") +
        ", name text, note text DEFAULT 'default note')");
    run("INSERT INTO " + table + " SELECT g, 'n' || g, 'keep' FROM generate_series(1, " + std::to_string(rows) + ") g");
  }
  // The rows of the table as "id:name:note", by id then name.
  std::vector<std::string> table_rows() {
    std::vector<std::string> out;
    SQLFreeStmt(other, SQL_CLOSE);
    EXPECT_TRUE(SQL_SUCCEEDED(exec(other, "SELECT id || ':' || coalesce(name, 'NULL') || ':' || coalesce(note, 'NULL') FROM " +
                                              table + " ORDER BY id, name")))
        << diags(other);
    char text[256];
    SQLLEN ind = 0;
    while (SQLFetch(other) == SQL_SUCCESS) {
      SQLGetData(other, 1, SQL_C_CHAR, text, sizeof text, &ind);
      out.emplace_back(text);
    }
    SQLFreeStmt(other, SQL_CLOSE);
    return out;
  }
  // The expected rows of a table made by make_table, with some rows replaced or removed.
  static std::vector<std::string> expected_rows(int rows) {
    std::vector<std::string> out;
    for (int i = 1; i <= rows; ++i) out.push_back(std::to_string(i) + ":n" + std::to_string(i) + ":keep");
    return out;
  }
  void updatable(SQLHSTMT s, bool scrollable) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0)));
    if (scrollable) {
      ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0)));
    }
  }
  std::string first_state(SQLHSTMT s) {
    const auto d = all_diags(SQL_HANDLE_STMT, s);
    return d.empty() ? std::string() : d.front().sqlstate;
  }

  std::string table;
  SQLHSTMT other = SQL_NULL_HANDLE;
};
