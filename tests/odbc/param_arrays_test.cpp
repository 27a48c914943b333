// Parameter arrays and data at execution through the driver manager: column-wise and row-wise
// binding with bind offsets, per-row status, operation and processed-rows arrays, a failing row
// in autocommit and in manual-commit mode, and values sent in pieces with SQLPutData.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "odbc_fixture.h"

namespace {

constexpr SQLULEN rows = 1000;
constexpr SQLINTEGER failing_id = 500;  // the table's CHECK refuses it

class param_arrays_test : public connected_test {
 protected:
  void SetUp() override {
    connected_test::SetUp();
    if (IsSkipped()) return;
    // Tests run in parallel: each has a table of its own.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    table = "param_array_" + std::to_string(std::hash<std::string>{}(test) % 1000000);
    run("DROP TABLE IF EXISTS param_array; CREATE TABLE param_array (id int CHECK (id <> 500), t text)");
  }
  // The text with "param_array" naming this test's table.
  std::string on_table(std::string text) const {
    for (std::size_t at = text.find("param_array"); at != std::string::npos; at = text.find("param_array", at + table.size()))
      text.replace(at, 11, table);
    return text;
  }
  std::string table;
  void run(const std::string& text) {
    SQLHSTMT s = new_stmt();
    ASSERT_TRUE(SQL_SUCCEEDED(exec(s, on_table(text)))) << text << ": " << diags(s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  }
  std::string scalar(const std::string& text) {
    SQLHSTMT s = new_stmt();
    char buf[256] = "<no row>";
    SQLLEN ind = 0;
    if (SQL_SUCCEEDED(exec(s, on_table(text))) && SQL_SUCCEEDED(SQLFetch(s)))
      SQLGetData(s, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
    if (ind == SQL_NULL_DATA) std::strcpy(buf, "<null>");
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return buf;
  }
  void set_attr(SQLINTEGER attr, SQLULEN value) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, attr, reinterpret_cast<SQLPOINTER>(value), 0), SQL_SUCCESS) << diags(stmt);
  }
  void set_attr(SQLINTEGER attr, void* pointer) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, attr, pointer, 0), SQL_SUCCESS) << diags(stmt);
  }
  SQLRETURN execute(bool direct) {
    const std::string text = on_table("INSERT INTO param_array VALUES (?, ?)");
    if (direct) return exec(stmt, text);
    const SQLRETURN rc = SQLPrepare(stmt, sql(text), SQL_NTS);
    return rc == SQL_SUCCESS ? SQLExecute(stmt) : rc;
  }
};

struct array_layout {
  const char* name;
  bool row_wise;
  bool offset;  // values taken from a second block of the buffers through the bind offset
  bool direct;  // SQLExecDirect instead of SQLPrepare + SQLExecute
};

struct row_record {
  SQLINTEGER id;
  SQLLEN id_ind;
  char text[16];
  SQLLEN text_ind;
};

TEST_F(param_arrays_test, arrays_of_a_thousand_rows_report_each_row) {
  for (const array_layout& layout : std::vector<array_layout>{{"column-wise", false, false, false},
                                                              {"column-wise with offset", false, true, true},
                                                              {"row-wise", true, false, true},
                                                              {"row-wise with offset", true, true, false}}) {
    SCOPED_TRACE(layout.name);
    run("DELETE FROM param_array");
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    std::vector<SQLUSMALLINT> status(rows, 99);
    SQLULEN processed = 0;
    // The offset block: the values of row r stand `shift` bytes after the bound addresses.
    std::vector<row_record> records(2 * rows);
    std::vector<SQLINTEGER> ids(rows + 4);
    std::vector<SQLLEN> id_inds(rows + 2), text_inds(rows + 2);
    std::vector<char> texts((rows + 1) * 16);
    const std::size_t shift = layout.row_wise ? rows * sizeof(row_record) : 16;
    const std::size_t first = layout.offset ? 1 : 0;  // 16 bytes: 4 ids, 2 lengths, 1 text
    for (SQLULEN r = 0; r < rows; ++r) {
      const auto id = static_cast<SQLINTEGER>(r + 1);
      const std::string t = "row " + std::to_string(id);
      row_record& rec = records[r + (layout.offset ? rows : 0)];
      rec = {id, 0, {}, SQL_NTS};
      std::strcpy(rec.text, t.c_str());
      ids[r + 4 * first] = id;
      text_inds[r + 2 * first] = SQL_NTS;
      std::strcpy(&texts[(r + first) * 16], t.c_str());
    }
    set_attr(SQL_ATTR_PARAMSET_SIZE, rows);
    set_attr(SQL_ATTR_PARAM_STATUS_PTR, status.data());
    set_attr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed);
    SQLULEN offset = layout.offset ? shift : 0;
    set_attr(SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset);
    if (layout.row_wise) {
      set_attr(SQL_ATTR_PARAM_BIND_TYPE, sizeof(row_record));
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &records[0].id, 0,
                                 &records[0].id_ind), SQL_SUCCESS);
      ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, records[0].text, 16,
                                 &records[0].text_ind), SQL_SUCCESS);
    } else {
      set_attr(SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN);
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr),
                SQL_SUCCESS);
      ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, texts.data(), 16,
                                 text_inds.data()), SQL_SUCCESS);
    }
    ASSERT_EQ(execute(layout.direct), SQL_SUCCESS_WITH_INFO) << diags(stmt);
    EXPECT_EQ(processed, rows);
    for (SQLULEN r = 0; r < rows; ++r)
      ASSERT_EQ(status[r], r + 1 == failing_id ? SQL_PARAM_ERROR : SQL_PARAM_SUCCESS) << "row " << r;
    // The failure's record names its parameter row.
    SQLLEN failed_row = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &failed_row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(failed_row, failing_id);
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, static_cast<SQLLEN>(rows - 1));
    EXPECT_EQ(scalar("SELECT count(*) || ' ' || sum(id) || ' ' || count(*) FILTER (WHERE t = 'row ' || id) "
                     "FROM param_array"),
              "999 500000 999");
    set_attr(SQL_ATTR_PARAMSET_SIZE, SQLULEN{1});
    set_attr(SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr);
    set_attr(SQL_ATTR_PARAM_STATUS_PTR, nullptr);
    set_attr(SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr);
  }
}

// Rows the application packs without padding, as pyodbc's fast_executemany does, put every
// SQLLEN length and indicator at an address that is not a multiple of 8. The driver reads them
// (parameters) and writes them (bound columns) where they are; under the sanitizers an
// alignment fault would end the test.
TEST_F(param_arrays_test, packed_rows_with_unaligned_lengths_go_in_and_come_back) {
  // A row: id (SQLINTEGER) at 0, its indicator at 4, t (4 characters and a terminator) at 12,
  // its length at 17; 25 bytes. The rows start at an odd address.
  constexpr std::size_t id_at = 0, id_ind_at = 4, t_at = 12, t_len_at = 17, row_size = 25;
  constexpr SQLULEN count = 4;
  struct row_value {
    SQLINTEGER id;
    SQLLEN id_ind;
    const char* t;
  };
  const row_value values[count] = {{1, 4, "abc"}, {2, 4, "de"}, {0, SQL_NULL_DATA, "fghi"}, {4, 4, ""}};
  std::vector<unsigned char> in(1 + row_size * count), out(1 + row_size * count, 0xAA);
  const auto field = [](std::vector<unsigned char>& b, SQLULEN row, std::size_t at) { return b.data() + 1 + row * row_size + at; };
  const auto length_at = [&](std::vector<unsigned char>& b, SQLULEN row, std::size_t at) {
    SQLLEN v = 0;
    std::memcpy(&v, field(b, row, at), sizeof v);
    return v;
  };
  for (SQLULEN r = 0; r < count; ++r) {
    const SQLLEN t_len = static_cast<SQLLEN>(std::strlen(values[r].t));
    std::memcpy(field(in, r, id_at), &values[r].id, sizeof(SQLINTEGER));
    std::memcpy(field(in, r, id_ind_at), &values[r].id_ind, sizeof(SQLLEN));
    std::memcpy(field(in, r, t_at), values[r].t, static_cast<std::size_t>(t_len));
    std::memcpy(field(in, r, t_len_at), &t_len, sizeof(SQLLEN));
  }
  set_attr(SQL_ATTR_PARAM_BIND_TYPE, row_size);
  set_attr(SQL_ATTR_PARAMSET_SIZE, count);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, field(in, 0, id_at), 0,
                             reinterpret_cast<SQLLEN*>(field(in, 0, id_ind_at))), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0, field(in, 0, t_at), 5,
                             reinterpret_cast<SQLLEN*>(field(in, 0, t_len_at))), SQL_SUCCESS);
  ASSERT_EQ(execute(false), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(scalar("SELECT string_agg(coalesce(id::text, 'null') || '=' || t, ',' ORDER BY t) FROM param_array"),
            "4=,1=abc,2=de,null=fghi");

  ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
  set_attr(SQL_ATTR_PARAMSET_SIZE, SQLULEN{1});
  SQLULEN fetched = 0;
  set_attr(SQL_ATTR_ROW_BIND_TYPE, row_size);
  set_attr(SQL_ATTR_ROW_ARRAY_SIZE, count);
  set_attr(SQL_ATTR_ROWS_FETCHED_PTR, &fetched);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, field(out, 0, id_at), 0, reinterpret_cast<SQLLEN*>(field(out, 0, id_ind_at))),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, field(out, 0, t_at), 5, reinterpret_cast<SQLLEN*>(field(out, 0, t_len_at))),
            SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, on_table("SELECT id, t FROM param_array ORDER BY t DESC")), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(fetched, count);
  for (SQLULEN r = 0; r < count; ++r) {
    SCOPED_TRACE(r);
    const row_value& v = values[r == 3 ? 3 : 2 - r];  // fghi, de, abc, then the empty text
    EXPECT_EQ(length_at(out, r, id_ind_at), v.id_ind == SQL_NULL_DATA ? SQL_NULL_DATA : SQLLEN{4});
    SQLINTEGER id = 0;
    std::memcpy(&id, field(out, r, id_at), sizeof id);
    if (v.id_ind != SQL_NULL_DATA) {
      EXPECT_EQ(id, v.id);
    }
    EXPECT_EQ(length_at(out, r, t_len_at), static_cast<SQLLEN>(std::strlen(v.t)));
    EXPECT_STREQ(reinterpret_cast<const char*>(field(out, r, t_at)), v.t);
  }
}

TEST_F(param_arrays_test, ignored_rows_are_skipped_and_only_failures_are_an_error) {
  SQLINTEGER ids[4] = {1, 2, 3, 4};
  SQLUSMALLINT operations[4] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_IGNORE};
  SQLUSMALLINT status[4] = {99, 99, 99, 99};
  SQLULEN processed = 0;
  set_attr(SQL_ATTR_PARAMSET_SIZE, SQLULEN{4});
  set_attr(SQL_ATTR_PARAM_OPERATION_PTR, operations);
  set_attr(SQL_ATTR_PARAM_STATUS_PTR, status);
  set_attr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, on_table("INSERT INTO param_array (id) VALUES (?)")), SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(scalar("SELECT string_agg(id::text, ',' ORDER BY id) FROM param_array"), "1,3");
  const SQLUSMALLINT expected[4] = {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED};
  EXPECT_EQ(std::memcmp(status, expected, sizeof status), 0);
  EXPECT_EQ(operations[1], SQL_PARAM_IGNORE);  // the application's array is never written
  EXPECT_EQ(operations[0], SQL_PARAM_PROCEED);
  EXPECT_EQ(processed, 3u);
  SQLLEN count = 0;
  ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
  // Every row failing is an error.
  set_attr(SQL_ATTR_PARAM_OPERATION_PTR, nullptr);
  for (SQLINTEGER& id : ids) id = failing_id;
  ASSERT_EQ(exec(stmt, on_table("INSERT INTO param_array (id) VALUES (?)")), SQL_ERROR);
  for (SQLUSMALLINT s : status) EXPECT_EQ(s, SQL_PARAM_ERROR);
  EXPECT_EQ(all_diags(SQL_HANDLE_STMT, stmt).at(0).sqlstate, "23514");
}

// In manual-commit mode a failing row aborts the transaction the rows run in: the execution as
// a whole failed, the rows after it do not run, and the transaction stays aborted until the
// application ends it. With StatementRollback the failing row alone is undone and the others
// run and stay. The rows go out once with a transaction block open already, once with the
// block beginning with them.
TEST_F(param_arrays_test, a_failing_row_in_a_transaction) {
  const struct {
    const char* what;
    bool statement_rollback;
    bool block_open;
  } cases[] = {{"aborted", false, true},
               {"aborted, the array begins the block", false, false},
               {"undone alone", true, true},
               {"undone alone, the array begins the block", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust(), c.statement_rollback ? "StatementRollback=yes;" : "")),
              SQL_SUCCESS)
        << dbc_diags();
    stmt = new_stmt();
    run("DELETE FROM param_array");
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    if (c.block_open) run("INSERT INTO param_array (id) VALUES (9)");
    SQLINTEGER ids[4] = {1, failing_id, 3, 4};
    SQLUSMALLINT status[4] = {99, 99, 99, 99};
    set_attr(SQL_ATTR_PARAMSET_SIZE, SQLULEN{4});
    set_attr(SQL_ATTR_PARAM_STATUS_PTR, status);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
    const SQLRETURN rc = exec(stmt, on_table("INSERT INTO param_array (id) VALUES (?)"));
    const auto records = all_diags(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].sqlstate, "23514");
    if (c.statement_rollback) {
      EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
      const SQLUSMALLINT expected[4] = {SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS};
      EXPECT_EQ(std::memcmp(status, expected, sizeof status), 0);
      ASSERT_EQ(records.size(), 1u) << diags(stmt);
      EXPECT_NE(records[0].message.find("only the failed statement was rolled back"), std::string::npos);
      SQLLEN count = -2;
      ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
      EXPECT_EQ(count, 3);
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS) << dbc_diags();
      EXPECT_EQ(scalar("SELECT string_agg(id::text, ',' ORDER BY id) FROM param_array"), c.block_open ? "1,3,4,9" : "1,3,4");
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      const SQLUSMALLINT expected[4] = {SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED};
      EXPECT_EQ(std::memcmp(status, expected, sizeof status), 0);
      EXPECT_EQ(records.size(), 1u) << diags(stmt);  // the failures that follow from it are not repeated
      // The transaction stays aborted: the next statement is refused, the commit rolls back.
      set_attr(SQL_ATTR_PARAMSET_SIZE, SQLULEN{1});
      ids[0] = 7;
      EXPECT_EQ(exec(stmt, on_table("INSERT INTO param_array (id) VALUES (?)")), SQL_ERROR);
      EXPECT_EQ(all_diags(SQL_HANDLE_STMT, stmt).at(0).sqlstate, "25P02");
      EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_ERROR);
      // The next statement runs in a new transaction, which commits.
      ASSERT_EQ(exec(stmt, on_table("INSERT INTO param_array (id) VALUES (?)")), SQL_SUCCESS) << diags(stmt);
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS) << dbc_diags();
      EXPECT_EQ(scalar("SELECT string_agg(id::text, ',' ORDER BY id) FROM param_array"), "7");
    }
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS) << dbc_diags();
  }
}

TEST_F(param_arrays_test, a_cancel_stops_the_rest_of_an_array) {
  constexpr SQLULEN count = 60;
  std::vector<SQLINTEGER> ids(count);
  for (SQLULEN r = 0; r < count; ++r) ids[r] = static_cast<SQLINTEGER>(r + 1);
  std::vector<SQLUSMALLINT> status(count, 99);
  set_attr(SQL_ATTR_PARAMSET_SIZE, count);
  set_attr(SQL_ATTR_PARAM_STATUS_PTR, status.data());
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr),
            SQL_SUCCESS);
  // Each row takes 50 ms: all of them would take 3 s.
  std::thread canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    SQLCancel(stmt);
  });
  const SQLRETURN rc = exec(stmt, on_table("INSERT INTO param_array (id) SELECT ? FROM pg_sleep(0.05)"));
  canceller.join();
  EXPECT_NE(rc, SQL_SUCCESS);
  // The rows that ran say so, the others failed (cancelled) or never ran; the table agrees.
  const auto done = std::count(status.begin(), status.end(), SQL_PARAM_SUCCESS);
  const auto stopped = std::count(status.begin(), status.end(), SQL_PARAM_ERROR) +
                       std::count(status.begin(), status.end(), SQL_PARAM_UNUSED);
  EXPECT_LT(done, static_cast<long>(count));
  EXPECT_EQ(done + stopped, static_cast<long>(count));
  EXPECT_EQ(scalar("SELECT count(*) FROM param_array"), std::to_string(done));
  // The connection goes on working.
  set_attr(SQL_ATTR_PARAMSET_SIZE, SQLULEN{1});
  EXPECT_EQ(scalar("SELECT 42"), "42");
}

// Runs a statement whose parameters come at execution: each SQLParamData names the buffer
// bound for the next value, and `pieces` supplies its pieces (one call of SQLPutData each).
class data_at_execution_test : public param_arrays_test {
 protected:
  SQLRETURN supply(SQLRETURN rc, const std::vector<std::pair<void*, std::vector<std::string>>>& values,
                   std::vector<void*>* asked = nullptr) {
    while (rc == SQL_NEED_DATA) {
      SQLPOINTER token = nullptr;
      rc = SQLParamData(stmt, &token);
      if (rc != SQL_NEED_DATA) break;
      if (asked != nullptr) asked->push_back(token);
      for (const auto& [buffer, pieces] : values) {
        if (buffer != token) continue;
        for (const std::string& piece : pieces) {
          const SQLLEN length = piece == "<null>" ? SQL_NULL_DATA : static_cast<SQLLEN>(piece.size());
          EXPECT_EQ(SQLPutData(stmt, const_cast<char*>(piece.data()), length), SQL_SUCCESS) << diags(stmt);
        }
      }
    }
    return rc;
  }
};

TEST_F(data_at_execution_test, values_arrive_whole_from_their_pieces) {
  run("DROP TABLE IF EXISTS param_dae; CREATE TABLE param_dae (a text, b int, c bytea, d text)");
  char a_token[1], c_token[1], d_token[1];
  SQLINTEGER b = 42;
  SQLLEN a_len = SQL_DATA_AT_EXEC, c_len = SQL_LEN_DATA_AT_EXEC(2), d_len = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, a_token, 0, &a_len),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0, c_token, 0, &c_len),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, d_token, 0, &d_len),
            SQL_SUCCESS);
  const std::string big(300000, 'q');
  std::vector<void*> asked;
  // The length announced for c is 2; every piece is kept all the same.
  const SQLRETURN rc = supply(exec(stmt, "INSERT INTO param_dae VALUES (?, ?, ?, ?)"),
                              {{a_token, {"it's ", "", "a\\b ", big}},
                               {c_token, {std::string("\0\xff", 2), std::string("'\\", 2)}},
                               {d_token, {"<null>"}}},
                              &asked);
  ASSERT_EQ(rc, SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(asked, (std::vector<void*>{a_token, c_token, d_token}));
  EXPECT_EQ(scalar("SELECT a = 'it''s a\\b ' || repeat('q', 300000) FROM param_dae"), "1");
  EXPECT_EQ(scalar("SELECT b::text || ' ' || encode(c, 'hex') FROM param_dae"), "42 00ff275c");
  EXPECT_EQ(scalar("SELECT (d IS NULL)::text FROM param_dae"), "true");
  // Nothing is waiting any more.
  SQLPOINTER token = nullptr;
  EXPECT_EQ(SQLParamData(stmt, &token), SQL_ERROR);
  EXPECT_EQ(all_diags(SQL_HANDLE_STMT, stmt).at(0).sqlstate, "HY010");
}

// Wide-character data is a whole number of 2-byte characters: a byte count that ends inside
// one is refused with HY090 at execution, whether the value is bound or sent in pieces, and
// nothing is stored. Pieces may split a character between them.
TEST_F(data_at_execution_test, wide_text_must_end_with_a_whole_character) {
  const std::string abc("a\0b\0c\0", 6);  // UTF-16LE
  SQLWCHAR bound[3];
  std::memcpy(bound, abc.data(), abc.size());
  char token[1];
  const struct {
    const char* name;
    SQLLEN length;
    std::vector<std::string> pieces;
    const char* stored;  // null: refused
  } cases[] = {
      {"bound, 6 bytes", 6, {}, "abc"},
      {"bound, 5 bytes", 5, {}, nullptr},
      {"pieces splitting a character", SQL_DATA_AT_EXEC, {abc.substr(0, 3), abc.substr(3)}, "abc"},
      {"pieces of 5 bytes in all", SQL_DATA_AT_EXEC, {abc.substr(0, 3), abc.substr(3, 2)}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run("DELETE FROM param_array");
    SQLLEN length = c.length;
    void* data = c.pieces.empty() ? static_cast<void*>(bound) : static_cast<void*>(token);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 3, 0, data, sizeof bound, &length),
              SQL_SUCCESS);
    const SQLRETURN rc = supply(exec(stmt, on_table("INSERT INTO param_array (t) VALUES (?)")), {{token, c.pieces}});
    if (c.stored != nullptr) {
      EXPECT_EQ(rc, SQL_SUCCESS) << diags(stmt);
      EXPECT_EQ(scalar("SELECT t FROM param_array"), c.stored);
      continue;
    }
    EXPECT_EQ(rc, SQL_ERROR);
    const auto records = all_diags(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].sqlstate, "HY090");
    EXPECT_NE(records[0].message.find("parameter 1: 5 bytes of wide-character data"), std::string::npos) << diags(stmt);
    EXPECT_EQ(scalar("SELECT count(*) FROM param_array"), "0");
  }
}

TEST_F(data_at_execution_test, each_row_of_an_array_asks_for_its_own_values) {
  std::vector<std::string> texts{"first", "second", "third"};
  char tokens[3][8];
  SQLLEN lens[3] = {SQL_DATA_AT_EXEC, SQL_NTS, SQL_DATA_AT_EXEC};
  std::strcpy(tokens[1], "plain");
  SQLINTEGER ids[3] = {1, 2, 3};
  SQLUSMALLINT status[3] = {};
  set_attr(SQL_ATTR_PARAMSET_SIZE, SQLULEN{3});
  set_attr(SQL_ATTR_PARAM_STATUS_PTR, status);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, tokens, 8, lens), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(stmt, sql(on_table("INSERT INTO param_array VALUES (?, ?)")), SQL_NTS), SQL_SUCCESS);
  std::vector<void*> asked;
  const SQLRETURN rc = supply(SQLExecute(stmt), {{tokens[0], {"fir", "st"}}, {tokens[2], {"third"}}}, &asked);
  ASSERT_EQ(rc, SQL_SUCCESS) << diags(stmt);
  EXPECT_EQ(asked, (std::vector<void*>{tokens[0], tokens[2]}));
  EXPECT_EQ(scalar("SELECT string_agg(id || ':' || t, ',' ORDER BY id) FROM param_array"), "1:first,2:plain,3:third");
  EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
  // Cancelling while values are awaited abandons the execution: nothing is sent.
  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
  ASSERT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  EXPECT_EQ(scalar("SELECT count(*) FROM param_array"), "3");
}

}  // namespace
