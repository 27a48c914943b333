// SQLBulkOperations: rows added from the rowset buffers, and rows updated, deleted and fetched
// by the bookmarks the application holds.
#include <cstring>
#include <string>
#include <vector>

#include "positioned_fixture.h"

namespace {

class BookmarkOperations : public positioned_test {
 protected:
  // A static cursor over the table with bookmarks on, the buffers bound with 8-byte bookmarks.
  void open_with_bookmarks(rowset_buffers& rows) {
    updatable(stmt, true);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0), SQL_SUCCESS);
    rows.bind(stmt);
    bookmarks.assign(rows.size(), 0);
    bookmark_ind.assign(rows.size(), 0);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_VARBOOKMARK, bookmarks.data(), sizeof(SQLUBIGINT), bookmark_ind.data()), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
    ASSERT_EQ(exec(stmt, "SELECT id, name FROM " + table + " ORDER BY id"), SQL_SUCCESS) << diags(stmt);
  }
  std::vector<SQLUBIGINT> bookmarks;
  std::vector<SQLLEN> bookmark_ind;
  std::vector<SQLUSMALLINT> status = std::vector<SQLUSMALLINT>(10, 99);
};

class BulkOperations : public positioned_test, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Binding, BulkOperations, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "RowWise" : "ColumnWise"); });

// Every row of the buffers is added with its values: NULL where the indicator says so, the
// column's default where it is ignored; a static cursor shows the rows at its end.
TEST_P(BulkOperations, AddInsertsEveryRowOfTheBuffers) {
  make_table(2);
  updatable(stmt, true);
  rowset_buffers rows(3, GetParam());
  rows.bind(stmt);
  std::vector<SQLUSMALLINT> status(3, 99);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "SELECT id, name FROM " + table + " ORDER BY id"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  for (SQLULEN k = 0; k < 3; ++k) {
    rows.id(k) = static_cast<SQLINTEGER>(10 + k);
    rows.id_ind(k) = 0;
  }
  rows.set_name(0, "it's");
  rows.name_ind(1) = SQL_NULL_DATA;
  rows.set_name(2, "back\\slash");
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(status, (std::vector<SQLUSMALLINT>{SQL_ROW_ADDED, SQL_ROW_ADDED, SQL_ROW_ADDED}));
  EXPECT_EQ(table_rows(), (std::vector<std::string>{"1:n1:keep", "2:n2:keep", "10:it's:default note", "11:NULL:default note",
                                                    "12:back\\slash:default note"}));
  // The static cursor has them after its own rows.
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS);
  EXPECT_EQ(rows.id(0), 10);
  EXPECT_EQ(status[0], SQL_ROW_ADDED);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS);
  EXPECT_EQ(std::string(rows.name(0)), "back\\slash");
}

// Rows named by bookmark are updated, fetched and deleted, whatever the cursor's position.
TEST_F(BookmarkOperations, UpdateFetchAndDeleteByBookmark) {
  make_table(8);
  rowset_buffers rows(2, false);
  open_with_bookmarks(rows);
  // Remember the bookmarks of rows 3 and 7.
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS);
  const SQLUBIGINT third = bookmarks[0];
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 7), SQL_SUCCESS);
  const SQLUBIGINT seventh = bookmarks[0];
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  bookmarks[0] = third;
  bookmarks[1] = seventh;
  bookmark_ind[0] = bookmark_ind[1] = sizeof(SQLUBIGINT);
  rows.set_name(0, "third");
  rows.set_name(1, "seventh");
  // the id buffers still hold rows 1 and 2: an update that wrote them would break the key
  rows.id_ind(0) = rows.id_ind(1) = SQL_COLUMN_IGNORE;
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(status[0], SQL_ROW_UPDATED);
  EXPECT_EQ(status[1], SQL_ROW_UPDATED);
  std::vector<std::string> expected = expected_rows(8);
  expected[2] = "3:third:keep";
  expected[6] = "7:seventh:keep";
  EXPECT_EQ(table_rows(), expected);

  rows.set_name(0, "");
  rows.set_name(1, "");
  ASSERT_EQ(SQLBulkOperations(stmt, SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(rows.id(0), 3);
  EXPECT_EQ(std::string(rows.name(1)), "seventh");

  ASSERT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(status[1], SQL_ROW_DELETED);
  expected.erase(expected.begin() + 6);
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(table_rows(), expected);

  // A bookmark that names no row is refused for its row alone.
  bookmarks[0] = 999;
  rows.set_name(1, "again");
  bookmarks[1] = 1;
  rows.id_ind(0) = rows.id_ind(1) = SQL_COLUMN_IGNORE;
  EXPECT_EQ(SQLBulkOperations(stmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(status[0], SQL_ROW_ERROR);
  EXPECT_EQ(status[1], SQL_ROW_UPDATED);
  EXPECT_EQ(table_rows()[0], "1:again:keep");
}

using BulkRefusals = positioned_test;

TEST_F(BulkRefusals, OperationsThatCannotRunSendNothing) {
  make_table(2);
  rowset_buffers rows(1, false);
  rows.bind(stmt);
  ASSERT_EQ(exec(stmt, "SELECT id, name FROM " + table), SQL_SUCCESS);
  rows.id(0) = 5;
  rows.set_name(0, "x");
  // read-only cursor
  EXPECT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_ERROR);
  EXPECT_EQ(first_state(stmt), "HY092");
  SQLFreeStmt(stmt, SQL_CLOSE);
  updatable(stmt, true);
  ASSERT_EQ(exec(stmt, "SELECT id, name FROM " + table), SQL_SUCCESS);
  // no such operation; by bookmark without bookmarks
  EXPECT_EQ(SQLBulkOperations(stmt, 42), SQL_ERROR);
  EXPECT_EQ(first_state(stmt), "HY092");
  EXPECT_EQ(SQLBulkOperations(stmt, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(first_state(stmt), "HY092");
  // a statement whose rows come from no single table
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(exec(stmt, "SELECT 5, 'x'"), SQL_SUCCESS);
  EXPECT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_ERROR);
  EXPECT_EQ(first_state(stmt), "HY109");
  EXPECT_EQ(table_rows(), expected_rows(2));
}

// What the driver says of positioned operations is what it does.
TEST_F(BulkRefusals, DriverInformationAgrees) {
  SQLUINTEGER value = 0;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_STATIC_CURSOR_ATTRIBUTES1, &value, sizeof value, nullptr), SQL_SUCCESS);
  for (SQLUINTEGER bit : {SQL_CA1_POS_UPDATE, SQL_CA1_POS_DELETE, SQL_CA1_POS_REFRESH, SQL_CA1_POS_POSITION, SQL_CA1_BULK_ADD,
                          SQL_CA1_BULK_UPDATE_BY_BOOKMARK, SQL_CA1_BULK_DELETE_BY_BOOKMARK, SQL_CA1_BULK_FETCH_BY_BOOKMARK})
    EXPECT_NE(value & bit, 0u) << bit;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_SCROLL_CONCURRENCY, &value, sizeof value, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, static_cast<SQLUINTEGER>(SQL_SCCO_READ_ONLY | SQL_SCCO_OPT_VALUES));
  SQLUSMALLINT supported = 0;
  ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_SQLSETPOS, &supported), SQL_SUCCESS);
  EXPECT_EQ(supported, SQL_TRUE);
  ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_SQLBULKOPERATIONS, &supported), SQL_SUCCESS);
  EXPECT_EQ(supported, SQL_TRUE);
  // Locking concurrency is taken as optimistic by values.
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0), SQL_SUCCESS_WITH_INFO);
  SQLULEN concurrency = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(concurrency, static_cast<SQLULEN>(SQL_CONCUR_VALUES));
}

}  // namespace
