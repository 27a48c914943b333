// SQLSetPos: positioning, refreshing, updating and deleting rows of a result in their table,
// for forward-only and static cursors, column-wise and row-wise buffers, rowsets of 1 and 10.
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "positioned_fixture.h"

namespace {

struct layout {
  bool scrollable;
  bool row_wise;
  SQLULEN rowset;
  bool keyed;
};

class PositionedLayouts : public positioned_test, public ::testing::WithParamInterface<layout> {};

std::string layout_name(const ::testing::TestParamInfo<layout>& info) {
  return std::string(info.param.scrollable ? "Static" : "ForwardOnly") + (info.param.row_wise ? "RowWise" : "ColumnWise") +
         "Rowset" + std::to_string(info.param.rowset) + (info.param.keyed ? "Keyed" : "Unkeyed");
}

INSTANTIATE_TEST_SUITE_P(Layouts, PositionedLayouts,
                         ::testing::Values(layout{false, false, 1, true}, layout{false, true, 10, false},
                                           layout{true, false, 10, true}, layout{true, true, 1, false},
                                           layout{false, false, 10, true}, layout{true, true, 10, false}),
                         layout_name);

// In the second rowset, one row is updated and another deleted; exactly those rows change in
// the table, the statuses say so, and the cursor goes on with the rows after them.
TEST_P(PositionedLayouts, UpdateAndDeleteChangeExactlyTheAddressedRows) {
  const layout l = GetParam();
  make_table(25, l.keyed);
  updatable(stmt, l.scrollable);
  rowset_buffers rows(l.rowset, l.row_wise);
  rows.bind(stmt);
  std::vector<SQLUSMALLINT> status(l.rowset, 99);
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "SELECT id, name FROM " + table + " ORDER BY id"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(fetched, l.rowset);
  // The last row of the rowset is updated; with a rowset of 10 the third is deleted too.
  const SQLULEN update_at = l.rowset;
  const int updated_id = rows.id(update_at - 1);
  ASSERT_EQ(updated_id, static_cast<int>(l.rowset * 2));
  rows.set_name(update_at - 1, "it's \\ new");
  ASSERT_EQ(SQLSetPos(stmt, update_at, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(status[update_at - 1], SQL_ROW_UPDATED);
  std::vector<std::string> expected = expected_rows(25);
  expected[static_cast<std::size_t>(updated_id - 1)] = std::to_string(updated_id) + ":it's \\ new:keep";
  int deleted_id = 0;
  if (l.rowset > 1) {
    deleted_id = rows.id(2);
    ASSERT_EQ(SQLSetPos(stmt, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
    EXPECT_EQ(status[2], SQL_ROW_DELETED);
    expected.erase(expected.begin() + (deleted_id - 1));
  }
  EXPECT_EQ(table_rows(), expected);
  // The cursor goes on where it was.
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(rows.id(0), static_cast<int>(l.rowset * 2 + 1));
  if (l.scrollable) {
    // A static cursor shows its own changes when it comes back.
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, static_cast<SQLLEN>(l.rowset + 1)), SQL_SUCCESS);
    EXPECT_EQ(std::string(rows.name(update_at - 1)), "it's \\ new");
    EXPECT_EQ(status[update_at - 1], SQL_ROW_UPDATED);
    if (l.rowset > 1) {
      EXPECT_EQ(status[2], SQL_ROW_DELETED);
    }
  }
}

// RowNumber 0 updates every row of the rowset that the row operation array does not ignore.
TEST_P(PositionedLayouts, RowNumberZeroUpdatesTheWholeRowset) {
  const layout l = GetParam();
  make_table(12, l.keyed);
  updatable(stmt, l.scrollable);
  rowset_buffers rows(l.rowset, l.row_wise);
  rows.bind(stmt);
  std::vector<SQLUSMALLINT> operations(l.rowset, SQL_ROW_PROCEED), status(l.rowset, 99);
  if (l.rowset > 1) operations[1] = SQL_ROW_IGNORE;
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, operations.data(), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "SELECT id, name FROM " + table + " ORDER BY id"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  for (SQLULEN k = 0; k < l.rowset; ++k) rows.set_name(k, "all " + std::to_string(rows.id(k)));
  ASSERT_EQ(SQLSetPos(stmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  std::vector<std::string> expected = expected_rows(12);
  for (SQLULEN k = 0; k < l.rowset; ++k) {
    if (operations[k] == SQL_ROW_IGNORE) {
      EXPECT_EQ(status[k], SQL_ROW_SUCCESS);
      continue;
    }
    EXPECT_EQ(status[k], SQL_ROW_UPDATED);
    expected[k] = std::to_string(k + 1) + ":all " + std::to_string(k + 1) + ":keep";
  }
  EXPECT_EQ(table_rows(), expected);
}

using Positioned = positioned_test;

// Rows of a table without a key, two of them alike: each is addressed alone.
TEST_F(Positioned, RowsWithoutAKeyAreAddressedOneByOne) {
  run("CREATE TABLE " + table + " (id int, name text, note text)");
  run("INSERT INTO " + table + " VALUES (1, 'same', 'a'), (1, 'same', 'a'), (2, 'other', 'b')");
  updatable(stmt, false);
  rowset_buffers rows(3, false);
  rows.bind(stmt);
  ASSERT_EQ(exec(stmt, "SELECT id, name FROM " + table), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  rows.set_name(1, "second");
  ASSERT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(table_rows(), (std::vector<std::string>{"1:same:a", "1:second:a", "2:other:b"}));
  ASSERT_EQ(SQLSetPos(stmt, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(table_rows(), (std::vector<std::string>{"1:second:a", "2:other:b"}));
}

// A row another transaction changed after the cursor read it is refused, not overwritten;
// so is one changed after the driver read its address.
TEST_F(Positioned, ARowChangedMeanwhileIsRefused) {
  make_table(5);
  updatable(stmt, true);
  rowset_buffers rows(5, false);
  rows.bind(stmt);
  std::vector<SQLUSMALLINT> status(5, 99);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "SELECT id, name FROM " + table + " ORDER BY id"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  run("UPDATE " + table + " SET name = 'theirs' WHERE id = 2");
  rows.set_name(1, "mine");
  EXPECT_EQ(SQLSetPos(stmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(first_state(stmt), "01001");
  EXPECT_EQ(status[1], SQL_ROW_ERROR);
  // Row 3 is changed by the cursor (its address is now known), then by someone else.
  rows.set_name(2, "mine 3");
  ASSERT_EQ(SQLSetPos(stmt, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  run("UPDATE " + table + " SET name = 'theirs 3' WHERE id = 3");
  rows.set_name(2, "mine again");
  EXPECT_EQ(SQLSetPos(stmt, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(first_state(stmt), "01001");
  EXPECT_EQ(SQLSetPos(stmt, 4, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(table_rows(), (std::vector<std::string>{"1:n1:keep", "2:theirs:keep", "3:theirs 3:keep", "5:n5:keep"}));
}

// Refusals send nothing: the table is as it was.
TEST_F(Positioned, RefusalsChangeNothing) {
  make_table(3);
  rowset_buffers rows(3, false);
  rows.bind(stmt);
  std::vector<SQLUSMALLINT> status(3);
  SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0);
  const std::string select = "SELECT id, name FROM " + table + " ORDER BY id";
  // Before any statement ran.
  EXPECT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(first_state(stmt), "HY010");
  // A read-only cursor.
  ASSERT_EQ(exec(stmt, select), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  rows.set_name(0, "changed");
  EXPECT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(first_state(stmt), "HY092");
  SQLFreeStmt(stmt, SQL_CLOSE);
  updatable(stmt, false);
  struct refusal {
    std::string text;
    SQLSETPOSIROW row;
    SQLUSMALLINT operation, lock;
    bool fetch;
    const char* state;
  };
  const std::vector<refusal> cases = {
      {select, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE, false, "24000"},   // nothing fetched
      {select, 4, SQL_UPDATE, SQL_LOCK_NO_CHANGE, true, "HY107"},    // beyond the rowset
      {select, 1, 9, SQL_LOCK_NO_CHANGE, true, "HY092"},             // no such operation
      {select, 1, SQL_UPDATE, 7, true, "HY092"},                     // no such lock
      {select, 1, SQL_UPDATE, SQL_LOCK_EXCLUSIVE, true, "HYC00"},    // no locks
      {"SELECT a.id, a.name FROM " + table + " a JOIN " + table + " b ON a.id = b.id ORDER BY 1", 1, SQL_UPDATE,
       SQL_LOCK_NO_CHANGE, true, "HY109"},                            // two tables
      {"SELECT id, name FROM " + table + " UNION ALL SELECT 9, 'x' ORDER BY 1", 1, SQL_DELETE, SQL_LOCK_NO_CHANGE, true,
       "HY109"},
  };
  for (const refusal& c : cases) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(exec(stmt, c.text), SQL_SUCCESS) << c.text << diags(stmt);
    if (c.fetch) {
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    }
    rows.set_name(0, "changed");
    EXPECT_EQ(SQLSetPos(stmt, c.row, c.operation, c.lock), SQL_ERROR) << c.text;
    EXPECT_EQ(first_state(stmt), c.state) << c.text << " " << diags(stmt);
  }
  // A row whose every column is ignored has nothing to write.
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(exec(stmt, select), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  rows.id_ind(0) = SQL_COLUMN_IGNORE;
  rows.name_ind(0) = SQL_COLUMN_IGNORE;
  EXPECT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(first_state(stmt), "21S02");
  EXPECT_EQ(status[0], SQL_ROW_ERROR);
  EXPECT_EQ(table_rows(), expected_rows(3));
}

// A value the fetch cut short to its buffer is not written back.
TEST_F(Positioned, ATruncatedValueIsNotWrittenBack) {
  make_table(2);
  run("UPDATE " + table + " SET name = repeat('x', 100) WHERE id = 1");
  updatable(stmt, false);
  rowset_buffers rows(1, false);
  rows.bind(stmt);
  ASSERT_EQ(exec(stmt, "SELECT id, name FROM " + table + " ORDER BY id"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
  ASSERT_EQ(rows.name_ind(0), 100);
  EXPECT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(first_state(stmt), "22001");
  // With its length set to what the buffer holds, it is the application's new value.
  rows.name_ind(0) = SQL_NTS;
  ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(table_rows()[0], "1:" + std::string(rowset_buffers::name_size - 1, 'x') + ":keep");
}

// NULL, a column left out, and a computed column: only the table's columns are written.
TEST_F(Positioned, NullIgnoredAndComputedColumns) {
  make_table(2);
  updatable(stmt, true);
  SQLINTEGER id = 0, twice = 0;
  char name[32], note[32];
  SQLLEN id_ind = 0, name_ind = 0, twice_ind = 0, note_ind = 0;
  ASSERT_EQ(exec(stmt, "SELECT id, name, id * 2 AS twice, note FROM " + table + " ORDER BY id"), SQL_SUCCESS);
  SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &id_ind);
  SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &name_ind);
  SQLBindCol(stmt, 3, SQL_C_SLONG, &twice, 0, &twice_ind);
  SQLBindCol(stmt, 4, SQL_C_CHAR, note, sizeof note, &note_ind);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  name_ind = SQL_NULL_DATA;
  twice = 99;
  note_ind = SQL_COLUMN_IGNORE;
  ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(table_rows(), (std::vector<std::string>{"1:NULL:keep", "2:n2:keep"}));
  // The cursor's row shows the row as the table now has it, computed column and all.
  ASSERT_EQ(SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  EXPECT_EQ(name_ind, SQL_NULL_DATA);
  EXPECT_EQ(twice, 2);
  EXPECT_EQ(std::string(note), "keep");
}

// SQL_POSITION makes a row of the rowset the one SQLGetData reads; SQL_REFRESH puts the
// cursor's values back into the buffers.
TEST_F(Positioned, PositionAndRefresh) {
  make_table(6);
  updatable(stmt, true);
  rowset_buffers rows(3, true);
  rows.bind(stmt);
  ASSERT_EQ(exec(stmt, "SELECT id, name, note FROM " + table + " ORDER BY id"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS);
  ASSERT_EQ(SQLSetPos(stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  char note[16];
  SQLLEN ind = 0;
  SQLINTEGER id = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(id, 5);
  ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, note, sizeof note, &ind), SQL_SUCCESS);
  EXPECT_EQ(std::string(note), "keep");
  SQLULEN row_number = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, &row_number, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(row_number, 5u);
  rows.set_name(0, "scribbled");
  rows.set_name(2, "scribbled");
  ASSERT_EQ(SQLSetPos(stmt, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  EXPECT_EQ(std::string(rows.name(0)), "n4");
  EXPECT_EQ(std::string(rows.name(2)), "n6");
  EXPECT_EQ(table_rows(), expected_rows(6));
}

// In manual-commit mode the changes belong to the application's transaction.
TEST_F(Positioned, ChangesAreRolledBackWithTheTransaction) {
  make_table(3);
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
  updatable(stmt, false);
  rowset_buffers rows(3, false);
  rows.bind(stmt);
  ASSERT_EQ(exec(stmt, "SELECT id, name FROM " + table + " ORDER BY id"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  rows.set_name(0, "undone");
  ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLSetPos(stmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(table_rows(), expected_rows(3));
  ASSERT_EQ(exec(stmt, "SELECT id, name FROM " + table + " ORDER BY id"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  rows.set_name(0, "kept");
  ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(table_rows()[0], "1:kept:keep");
}

// A value sent at execution, in pieces.
TEST_F(Positioned, DataAtExecutionInPieces) {
  make_table(2);
  updatable(stmt, false);
  rowset_buffers rows(1, false);
  rows.bind(stmt);
  ASSERT_EQ(exec(stmt, "SELECT id, name FROM " + table + " ORDER BY id"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  rows.name_ind(0) = SQL_LEN_DATA_AT_EXEC(0);
  ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << diags(stmt);
  SQLPOINTER which = nullptr;
  ASSERT_EQ(SQLParamData(stmt, &which), SQL_NEED_DATA);
  EXPECT_EQ(which, static_cast<SQLPOINTER>(rows.name(0)));
  ASSERT_EQ(SQLPutData(stmt, const_cast<char*>("first "), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLPutData(stmt, const_cast<char*>("second"), 6), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(stmt, &which), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(table_rows(), (std::vector<std::string>{"1:first second:keep", "2:n2:keep"}));
  EXPECT_EQ(SQLParamData(stmt, &which), SQL_ERROR);
  EXPECT_EQ(first_state(stmt), "HY010");
}

// Values of many C types are written exactly: numbers in full precision, dates, times,
// binary data, and character data read in the application's character set.
TEST_F(Positioned, ValuesOfEveryKindArriveExactly) {
  run("CREATE TABLE " + table + " (id int PRIMARY KEY, d double precision, n numeric(30,10), ts timestamp, "
      "b bytea, big bigint, t text)");
  run("INSERT INTO " + table + " VALUES (1, 0, 0, '2000-01-01', '', 0, '')");
  updatable(stmt, false);
  ASSERT_EQ(exec(stmt, "SELECT id, d, n, ts, b, big, t FROM " + table), SQL_SUCCESS) << diags(stmt);
  SQLINTEGER id = 0;
  double d = 0;
  char n[40] = {};
  SQL_TIMESTAMP_STRUCT ts{};
  unsigned char b[4] = {};
  SQLBIGINT big = 0;
  char t[32] = {};
  SQLLEN ind[7] = {};
  SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &ind[0]);
  SQLBindCol(stmt, 2, SQL_C_DOUBLE, &d, 0, &ind[1]);
  SQLBindCol(stmt, 3, SQL_C_CHAR, n, sizeof n, &ind[2]);
  SQLBindCol(stmt, 4, SQL_C_TYPE_TIMESTAMP, &ts, 0, &ind[3]);
  SQLBindCol(stmt, 5, SQL_C_BINARY, b, sizeof b, &ind[4]);
  SQLBindCol(stmt, 6, SQL_C_SBIGINT, &big, 0, nullptr);  // no indicator: the value itself
  SQLBindCol(stmt, 7, SQL_C_CHAR, t, sizeof t, &ind[6]);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
  d = 0.1 + 0.2;
  std::strcpy(n, "-12345678901234567890.0123456789");
  ind[2] = SQL_NTS;
  ts = SQL_TIMESTAMP_STRUCT{987, 6, 5, 4, 3, 2, 123456000};
  b[0] = 0;
  b[1] = '\'';
  b[2] = '\\';
  b[3] = 0xFF;
  ind[4] = 4;
  big = INT64_MIN;
  std::strcpy(t, "O'Brien \\ \xE2\x82\xAC");
  ind[6] = SQL_NTS;
  ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(exec(other, "SELECT d = 0.30000000000000004::float8, n::text, ts::text, encode(b, 'hex'), big::text, t FROM " +
                            table),
            SQL_SUCCESS)
      << diags(other);
  ASSERT_EQ(SQLFetch(other), SQL_SUCCESS);
  std::vector<std::string> got;
  for (SQLUSMALLINT c = 1; c <= 6; ++c) {
    char text[80];
    SQLLEN len = 0;
    SQLGetData(other, c, SQL_C_CHAR, text, sizeof text, &len);
    got.emplace_back(text);
  }
  SQLFreeStmt(other, SQL_CLOSE);
  EXPECT_EQ(got, (std::vector<std::string>{"1", "-12345678901234567890.0123456789", "0987-06-05 04:03:02.123456",
                                           "00275cff", "-9223372036854775808", "O'Brien \\ \xE2\x82\xAC"}));
}

// Rows another statement of the connection is still reading are set aside, not lost, while
// the driver runs its own statements for this one.
TEST_F(Positioned, AnotherStatementsRowsAreKept) {
  make_table(3);
  SQLHSTMT reader = new_stmt();
  ASSERT_EQ(exec(reader, "SELECT g FROM generate_series(1, 50000) g"), SQL_SUCCESS);
  SQLINTEGER g = 0;
  ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS);
  updatable(stmt, false);
  rowset_buffers rows(1, false);
  rows.bind(stmt);
  ASSERT_EQ(exec(stmt, "SELECT id, name FROM " + table + " ORDER BY id"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  rows.set_name(0, "while reading");
  ASSERT_EQ(SQLSetPos(stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diags(stmt);
  long count = 1, sum = 1;
  while (SQLFetch(reader) == SQL_SUCCESS) {
    SQLGetData(reader, 1, SQL_C_SLONG, &g, 0, nullptr);
    ++count;
    sum += g;
  }
  EXPECT_EQ(count, 50000);
  EXPECT_EQ(sum, 50000L * 50001 / 2);
  SQLFreeHandle(SQL_HANDLE_STMT, reader);
  EXPECT_EQ(table_rows()[0], "1:while reading:keep");
}

}  // namespace
