// Rowsets with column-wise and row-wise binding, status arrays, bind offsets, scrolling,
// bookmarks, and errors that arrive in the middle of a result.
#include <cstring>
#include <string>
#include <vector>

#include "odbc_fixture.h"

namespace {

// Helpers around the statement handle `stmt` that the base fixture provides. An ASSERT inside a
// helper returns only from that helper, so the calling test goes on after a failed setting.
class Fetch : public connected_test {
 protected:
  // SQLExecDirect takes a non-const SQLCHAR*, hence the cast. SQL_NTS lets the driver find the
  // length at the terminating zero of c_str().
  SQLRETURN exec(const std::string& sql) {
    return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  }
  // For integer-valued attributes, ODBC passes the number itself in the pointer argument.
  // SQL_SUCCESS_WITH_INFO is accepted here as well as SQL_SUCCESS.
  void set(SQLINTEGER attribute, SQLULEN value) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0)))
        << diags();
  }
  // For attributes that take an address. The object pointed to must outlive every fetch that
  // writes through it, because the driver stores the address and uses it later.
  void set_pointer(SQLINTEGER attribute, void* value) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, attribute, value, 0), SQL_SUCCESS) << diags();
  }
  std::string diags() { return diag_summary(SQL_HANDLE_STMT, stmt); }
};

// Fourteen rows in rowsets of ten come as 10, then 4, then SQL_NO_DATA. Columns are bound after
// execution, which ODBC allows.
TEST_F(Fetch, RowsetsOfTenWithColumnWiseBinding) {
  SQLINTEGER numbers[10];
  SQLLEN number_ind[10];
  char names[10][8];
  SQLLEN name_ind[10];
  SQLUSMALLINT status[10];
  SQLULEN fetched = 0;
  set(SQL_ATTR_ROW_ARRAY_SIZE, 10);
  set_pointer(SQL_ATTR_ROW_STATUS_PTR, status);
  set_pointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched);
  ASSERT_EQ(exec("SELECT n, 'r' || n FROM generate_series(1, 14) n"), SQL_SUCCESS) << diags();
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, numbers, 0, number_ind), SQL_SUCCESS) << diags();
  // With column-wise binding, the buffer length (8) is also the stride between elements. "r14"
  // plus its terminator fits in it.
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, names, sizeof names[0], name_ind), SQL_SUCCESS) << diags();

  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
  EXPECT_EQ(fetched, 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(numbers[i], i + 1);
    EXPECT_EQ(std::string(names[i]), "r" + std::to_string(i + 1));
    EXPECT_EQ(name_ind[i], static_cast<SQLLEN>(std::string(names[i]).size()));
    EXPECT_EQ(status[i], SQL_ROW_SUCCESS);
  }
  // The second rowset holds rows 11 to 14 in elements 0 to 3. Status elements 4 to 9 say
  // SQL_ROW_NOROW, and `fetched` gives 4.
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
  EXPECT_EQ(fetched, 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(numbers[i], 11 + i);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(status[i], i < 4 ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << i;
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

TEST_F(Fetch, RowsetsOfTenWithRowWiseBindingAndABindOffset) {
  struct row {
    SQLINTEGER number;
    SQLLEN number_ind;
    char text[12];
    SQLLEN text_ind;
  };
  std::vector<row> rows(10 + 2);
  // Every bound address moves by two rows. Rows 1 to 10 therefore land in elements 2 to 11, and
  // the vector has 12 elements so that they fit.
  SQLLEN offset = sizeof(row) * 2;  // everything lands two rows further on
  SQLULEN fetched = 0;
  set(SQL_ATTR_ROW_ARRAY_SIZE, 10);
  set(SQL_ATTR_ROW_BIND_TYPE, sizeof(row));
  set_pointer(SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset);
  set_pointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched);
  ASSERT_EQ(exec("SELECT n * 10, 'v' || n FROM generate_series(1, 10) n"), SQL_SUCCESS) << diags();
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &rows[0].number, 0, &rows[0].number_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, rows[0].text, sizeof rows[0].text, &rows[0].text_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
  EXPECT_EQ(fetched, 10u);
  EXPECT_EQ(rows[0].number, 0);  // untouched: the offset moved every address
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(rows[i + 2].number, (i + 1) * 10);
    EXPECT_EQ(std::string(rows[i + 2].text), "v" + std::to_string(i + 1));
  }
}

TEST_F(Fetch, ConversionErrorsMarkTheirRowsAndTheRowsetGoesOn) {
  SQLSMALLINT values[5];
  SQLLEN ind[5];
  SQLUSMALLINT status[5];
  SQLULEN fetched = 0;
  set(SQL_ATTR_ROW_ARRAY_SIZE, 5);
  set_pointer(SQL_ATTR_ROW_STATUS_PTR, status);
  set_pointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched);
  // 100000 does not fit a SQL_C_SSHORT (at most 32767). Row 3 is marked SQL_ROW_ERROR with 22003,
  // while the other rows still arrive and the fetch returns SQL_SUCCESS_WITH_INFO. The NULL in row
  // 5 is a success that sets its indicator to SQL_NULL_DATA.
  ASSERT_EQ(exec("SELECT x FROM (VALUES (1), (2), (100000), (4), (NULL)) v(x)"), SQL_SUCCESS) << diags();
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SSHORT, values, 0, ind), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO) << diags();
  EXPECT_EQ(fetched, 5u);
  const SQLUSMALLINT expected[] = {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(status[i], expected[i]) << i;
  EXPECT_EQ(ind[4], SQL_NULL_DATA);
  EXPECT_NE(diags().find("22003"), std::string::npos) << diags();
}

TEST_F(Fetch, NullIntoAColumnWithoutIndicatorIsAnError) {
  SQLINTEGER value = 0;
  ASSERT_EQ(exec("SELECT NULL::int4"), SQL_SUCCESS);
  // With no indicator pointer, a NULL has nowhere to be reported, so the fetch fails with 22002.
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  EXPECT_NE(diags().find("22002"), std::string::npos) << diags();
}

TEST_F(Fetch, ServerErrorAfterSomeRowsIsNotTheEndOfTheResult) {
  // 1/(5-x) divides by zero at x = 5. Rows for x = 1 to 4 are fetched, and the fifth fetch returns
  // SQL_ERROR with 22012 instead of SQL_NO_DATA.
  ASSERT_EQ(exec("SELECT 1/(5-x) FROM generate_series(1,10) x"), SQL_SUCCESS) << diags();
  int rows = 0;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_NE(diags().find("22012"), std::string::npos) << diags();
  EXPECT_EQ(rows, 4);
}

TEST_F(Fetch, ServerErrorIsReportedAlsoWhenTheRowsWereMovedAside) {
  ASSERT_EQ(exec("SELECT 1/(300-x) FROM generate_series(1,400) x"), SQL_SUCCESS) << diags();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLHSTMT other = SQL_NULL_HANDLE;
  // A second statement runs on the same connection while the first result is still open. Its error
  // must still reach the first statement afterwards.
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(other, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT 1")), SQL_NTS), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, other);
  // The count starts at 1 for the row fetched before the other statement ran. The error comes at x
  // = 300, after rows 1 to 299.
  int rows = 1;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_NE(diags().find("22012"), std::string::npos) << diags();
  EXPECT_EQ(rows, 299);
}

TEST_F(Fetch, StaticCursorScrollsInEveryDirection) {
  set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
  ASSERT_EQ(exec("SELECT n FROM generate_series(1, 20) n"), SQL_SUCCESS) << diags();
  SQLINTEGER value = 0;
  SQLLEN ind = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &value, 0, &ind), SQL_SUCCESS);
  struct move {
    SQLSMALLINT orientation;
    SQLLEN offset;
    SQLRETURN rc;
    // Traced on 1..20: ABSOLUTE 5 then RELATIVE +3 gives 8, and RELATIVE -2 gives 6. ABSOLUTE -1
    // is the last row. NEXT past the end is SQL_NO_DATA, and PRIOR from there returns to 20. PRIOR
    // before the first row is SQL_NO_DATA, and NEXT from there gives 1. ABSOLUTE 21 lies past the
    // end.
    SQLINTEGER value;
  } moves[] = {
      {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 1},      {SQL_FETCH_LAST, 0, SQL_SUCCESS, 20},
      {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 19},    {SQL_FETCH_ABSOLUTE, 5, SQL_SUCCESS, 5},
      {SQL_FETCH_RELATIVE, 3, SQL_SUCCESS, 8},  {SQL_FETCH_RELATIVE, -2, SQL_SUCCESS, 6},
      {SQL_FETCH_ABSOLUTE, -1, SQL_SUCCESS, 20}, {SQL_FETCH_NEXT, 0, SQL_NO_DATA, 0},
      {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 20},    {SQL_FETCH_FIRST, 0, SQL_SUCCESS, 1},
      {SQL_FETCH_PRIOR, 0, SQL_NO_DATA, 0},     {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 1},
      {SQL_FETCH_ABSOLUTE, 21, SQL_NO_DATA, 0},
  };
  for (const auto& m : moves) {
    // Reset before each move, so a value left over from an earlier row cannot pass the check.
    value = -1;
    SQLRETURN rc = SQLFetchScroll(stmt, m.orientation, m.offset);
    EXPECT_EQ(rc, m.rc) << m.orientation << " " << m.offset << " " << diags();
    if (rc == SQL_SUCCESS) {
      EXPECT_EQ(value, m.value) << m.orientation << " " << m.offset;
    }
  }
}

TEST_F(Fetch, ForwardOnlyCursorRefusesOtherDirections) {
  ASSERT_EQ(exec("SELECT 1"), SQL_SUCCESS);
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diags();
  // The cursor type was never set, so the cursor is forward-only, and SQL_FETCH_FIRST is refused
  // with HY106.
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_ERROR);
  EXPECT_NE(diags().find("HY106"), std::string::npos) << diags();
}

TEST_F(Fetch, BookmarksNumberTheRowsAndFetchByBookmark) {
  set(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE);
  set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
  ASSERT_EQ(exec("SELECT 'row' || n FROM generate_series(1, 5) n"), SQL_SUCCESS) << diags();
  SQLUBIGINT bookmark = 0;
  SQLLEN bookmark_ind = 0;
  char text[16];
  SQLLEN text_ind = 0;
  // Column 0 is the bookmark column. Here it is bound as an unsigned 64-bit number, and the rows
  // are numbered from 1.
  ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_UBIGINT, &bookmark, sizeof bookmark, &bookmark_ind), SQL_SUCCESS) << diags();
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, text, sizeof text, &text_ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
  EXPECT_EQ(bookmark, 1u);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
  EXPECT_EQ(bookmark, 2u);
  EXPECT_EQ(std::string(text), "row2");
  // Back to a remembered row through its bookmark.
  SQLINTEGER wanted = 4;
  // The driver reads `wanted` when SQLFetchScroll runs, so it must stay alive until then. Bookmark
  // 4 leads back to "row4".
  set_pointer(SQL_ATTR_FETCH_BOOKMARK_PTR, &wanted);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << diags();
  EXPECT_EQ(std::string(text), "row4");
  EXPECT_EQ(bookmark, 4u);
  // Only the bookmark types may be bound to column 0.
  SQLINTEGER wrong = 0;
  // Column 0 accepts only the bookmark types, so SQL_C_SLONG fails with 07006.
  EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_SLONG, &wrong, 0, nullptr), SQL_ERROR);
  EXPECT_NE(diags().find("07006"), std::string::npos) << diags();
}

// A variable-length bookmark buffer too short for the bookmark is left alone: only the
// length it would need is reported.
TEST_F(Fetch, AShortVariableBookmarkBufferIsNotOverrun) {
  set(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE);
  set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
  ASSERT_EQ(exec("SELECT n FROM generate_series(1, 3) n"), SQL_SUCCESS) << diags();
  unsigned char bytes[8];
  // The fill pattern shows any byte the driver writes. With a buffer length of 2 and a bookmark of
  // 4 bytes, no byte may change, and the indicator reports the 4 bytes needed.
  std::memset(bytes, 0xA5, sizeof bytes);
  SQLLEN indicator = 0;
  ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_VARBOOKMARK, bytes, 2, &indicator), SQL_SUCCESS) << diags();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << diags();
  for (unsigned char b : bytes) EXPECT_EQ(b, 0xA5);
  EXPECT_EQ(indicator, 4);
  // One that holds it gets it.
  ASSERT_EQ(SQLBindCol(stmt, 0, SQL_C_VARBOOKMARK, bytes, 4, &indicator), SQL_SUCCESS) << diags();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << diags();
  SQLINTEGER second = 0;
  // The second fetch reaches row 2, whose 4-byte bookmark holds the number 2.
  std::memcpy(&second, bytes, sizeof second);
  EXPECT_EQ(second, 2);
}

TEST_F(Fetch, ClosingInsideATransactionBlockKeepsTheTransaction) {
  // With autocommit off, the temporary table, the insert and the query all run in one transaction
  // block.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  ASSERT_EQ(exec("CREATE TEMP TABLE kept (a int)"), SQL_SUCCESS) << diags();
  ASSERT_EQ(exec("INSERT INTO kept VALUES (1)"), SQL_SUCCESS) << diags();
  ASSERT_EQ(exec("SELECT n FROM generate_series(1, 100000) n"), SQL_SUCCESS) << diags();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  // The cursor is closed after one row of 100000, while most rows are still unread.
  ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS) << diags();
  // Had the close cancelled the query, the block would be aborted and this would fail.
  ASSERT_EQ(exec("SELECT count(*) FROM kept"), SQL_SUCCESS) << diags();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
  SQLINTEGER count = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &count, 0, nullptr), SQL_SUCCESS) << diags();
  EXPECT_EQ(count, 1);
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  // The rollback discards the table and the row. The connection then returns to autocommit, the
  // ODBC default.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS) << dbc_diags();
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
            SQL_SUCCESS);
}

}  // namespace

namespace {

TEST_F(Fetch, NumericColumnBoundBeforeExecution) {
  SQL_NUMERIC_STRUCT value{};
  SQLLEN ind = 0;
  // The column is bound before any statement runs, and the binding must hold for the result that
  // follows. A sign of 1 means positive in SQL_NUMERIC_STRUCT, and the indicator is the fixed size
  // of the struct.
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_NUMERIC, &value, sizeof value, &ind), SQL_SUCCESS) << diags();
  ASSERT_EQ(exec("SELECT 123.45::numeric(10,2)"), SQL_SUCCESS) << diags();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt))) << diags();
  EXPECT_EQ(value.sign, 1);
  EXPECT_EQ(ind, static_cast<SQLLEN>(sizeof value));
}

}  // namespace

namespace {

// Every cursor type sees every result set of a batch, and each keeps its own rows.
TEST_F(Fetch, EveryCursorTypeSeesEveryResultSet) {
  for (SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
    SCOPED_TRACE(type);
    // Closing before each change of cursor type means no cursor from the previous pass is still
    // open.
    SQLFreeStmt(stmt, SQL_CLOSE);
    set(SQL_ATTR_CURSOR_TYPE, type);
    ASSERT_EQ(exec("SELECT g FROM generate_series(1, 3) g; SELECT 'second'; SELECT 7, 8"), SQL_SUCCESS) << diags();
    std::vector<std::string> seen;
    do {
      char text[32];
      SQLLEN ind = 0;
      while (SQLFetch(stmt) == SQL_SUCCESS) {
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS) << diags();
        seen.emplace_back(text);
      }
      // "|" marks the end of each result set. Only column 1 is read, so the third set appears as
      // "7".
      seen.emplace_back("|");
    } while (SQLMoreResults(stmt) == SQL_SUCCESS);
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "|", "second", "|", "7", "|"}));
  }
}

TEST_F(Fetch, RowNumberFollowsTheCursor) {
  auto row_number = [&] {
    // Starting at 99 makes an attribute the driver never wrote stand out.
    SQLULEN n = 99;
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_NUMBER, &n, 0, nullptr), SQL_SUCCESS) << diags();
    return n;
  };
  // (The driver manager itself refuses the question while the cursor is on no row.)
  ASSERT_EQ(exec("SELECT g FROM generate_series(1, 3) g; SELECT 1"), SQL_SUCCESS) << diags();
  for (SQLULEN expected = 1; expected <= 3; ++expected) {
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(row_number(), expected);
  }
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  // Rows are numbered within their own result set.
  ASSERT_EQ(SQLMoreResults(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  // The first row of the second result set is numbered 1 again.
  EXPECT_EQ(row_number(), 1u);

  SQLFreeStmt(stmt, SQL_CLOSE);
  set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
  ASSERT_EQ(exec("SELECT g FROM generate_series(1, 10) g"), SQL_SUCCESS) << diags();
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 7), SQL_SUCCESS) << diags();
  // After ABSOLUTE 7 the row number is 7, and PRIOR moves it to 6.
  EXPECT_EQ(row_number(), 7u);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << diags();
  EXPECT_EQ(row_number(), 6u);
}

}  // namespace
