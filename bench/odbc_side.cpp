/*
 * Builds the ODBC halves of the same benchmarks in the same bench_side shape: the set-up opens and
 * connects an odbc_session held by a shared_ptr, the measured run executes, and the teardown
 * disconnects. with_statement gives each run a fresh statement handle. The three fetch variants
 * differ only in how values reach the program: columns bound once and refilled by each SQLFetch,
 * one SQLGetData per column per row, or column-wise arrays filled a rowset at a time. Every
 * variant fills the same fetch_result that the libpq side fills.
 */
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench.h"
#include "odbc_session.h"

bench_side with_statement(const bench_target& t, std::function<bool(SQLHSTMT)> run) {
  // The session is shared by the three lambdas, so its handles live as long as any copy of them
  // and are freed by odbc_session's destructor.
  auto session = std::make_shared<odbc_session>();
  std::string cs = tls_string(t);
  return {[session, cs] { return session->open() && session->connect(cs); },
          [session, run] {
            SQLHSTMT stmt = SQL_NULL_HANDLE;
            if (SQLAllocHandle(SQL_HANDLE_STMT, session->dbc, &stmt) != SQL_SUCCESS) return false;
            bool ok = run(stmt);
            // The diagnostic is read before the handle is freed, because freeing it discards its
            // diagnostic records.
            if (!ok) print_diag(SQL_HANDLE_STMT, stmt, "fetch");
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return ok;
          },
          [session] { SQLDisconnect(session->dbc); }};
}

namespace {

bool exec(SQLHSTMT stmt, const std::string& sql) {
  // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO.
  return SQL_SUCCEEDED(
      SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS));
}

}  // namespace

bench_side odbc_connect_disconnect(const bench_target& t, int count) {
  auto session = std::make_shared<odbc_session>();
  std::string cs = tls_string(t);
  // Only the environment and the connection handle are allocated in the set-up. Each iteration
  // connects and disconnects the same handle, so every one pays the full handshake.
  return {[session] { return session->open(); },
          [session, cs, count] {
            for (int i = 0; i < count; ++i) {
              if (!session->connect(cs)) return false;
              SQLDisconnect(session->dbc);
            }
            return true;
          },
          {}};
}

bench_side odbc_select_one(const bench_target& t, int count) {
  auto session = std::make_shared<odbc_session>();
  std::string cs = tls_string(t);
  return {[session, cs] { return session->open() && session->connect(cs); },
          [session, count] {
            // One statement handle serves all `count` queries. SQLCloseCursor after each fetch is
            // what allows the next SQLExecDirect on the same handle, which would otherwise fail
            // with an open cursor.
            SQLHSTMT stmt = SQL_NULL_HANDLE;
            if (SQLAllocHandle(SQL_HANDLE_STMT, session->dbc, &stmt) != SQL_SUCCESS) return false;
            bool ok = true;
            SQLCHAR sql[] = "SELECT 1";
            // The loop stops at the first failure, and that failure becomes the run's result.
            for (int i = 0; i < count && ok; ++i) {
              ok = SQL_SUCCEEDED(SQLExecDirect(stmt, sql, SQL_NTS));
              SQLINTEGER value = 0;
              SQLLEN ind = 0;
              ok = ok && SQL_SUCCEEDED(SQLFetch(stmt)) &&
                   SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, &ind)) && value == 1;
              SQLCloseCursor(stmt);
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return ok;
          },
          [session] { SQLDisconnect(session->dbc); }};
}

bench_side odbc_fetch_bound(const bench_target& t, long rows, std::shared_ptr<fetch_result> out) {
  std::string sql = fetch_query(rows);
  return with_statement(t, [sql, out](SQLHSTMT stmt) {
    *out = fetch_result{};
    SQLINTEGER i4 = 0;
    SQLBIGINT i8 = 0;
    char text[fetch_text_size] = {};
    SQL_NUMERIC_STRUCT num{};
    SQL_TIMESTAMP_STRUCT ts{};
    SQLLEN ind[5] = {};
    // The columns are bound once after executing, and every SQLFetch then writes the next row into
    // these same locals, so add reads them before the next fetch overwrites them.
    if (!exec(stmt, sql)) return false;
    SQLBindCol(stmt, 1, SQL_C_SLONG, &i4, 0, &ind[0]);
    SQLBindCol(stmt, 2, SQL_C_SBIGINT, &i8, 0, &ind[1]);
    SQLBindCol(stmt, 3, SQL_C_CHAR, text, sizeof text, &ind[2]);
    SQLBindCol(stmt, 4, SQL_C_NUMERIC, &num, sizeof num, &ind[3]);
    SQLBindCol(stmt, 5, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind[4]);
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) out->add(i4, i8, text, num, ts);
    SQLCloseCursor(stmt);
    // Only SQL_NO_DATA shows that every row was read.
    return rc == SQL_NO_DATA;
  });
}

bench_side odbc_fetch_get_data(const bench_target& t, long rows, std::shared_ptr<fetch_result> out) {
  std::string sql = fetch_query(rows);
  return with_statement(t, [sql, out](SQLHSTMT stmt) {
    *out = fetch_result{};
    if (!exec(stmt, sql)) return false;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
      SQLINTEGER i4 = 0;
      SQLBIGINT i8 = 0;
      char text[fetch_text_size];
      SQL_NUMERIC_STRUCT num{};
      SQL_TIMESTAMP_STRUCT ts{};
      SQLLEN ind;
      // A column is read into its own buffer on each call, and one indicator is reused for all
      // five. Any result other than SQL_SUCCESS, including SQL_SUCCESS_WITH_INFO, fails the run.
      if (SQLGetData(stmt, 1, SQL_C_SLONG, &i4, 0, &ind) != SQL_SUCCESS ||
          SQLGetData(stmt, 2, SQL_C_SBIGINT, &i8, 0, &ind) != SQL_SUCCESS ||
          SQLGetData(stmt, 3, SQL_C_CHAR, text, sizeof text, &ind) != SQL_SUCCESS ||
          SQLGetData(stmt, 4, SQL_C_NUMERIC, &num, sizeof num, &ind) != SQL_SUCCESS ||
          SQLGetData(stmt, 5, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind) != SQL_SUCCESS)
        return false;
      out->add(i4, i8, text, num, ts);
    }
    SQLCloseCursor(stmt);
    return rc == SQL_NO_DATA;
  });
}

bench_side odbc_fetch_rowset(const bench_target& t, long rows, int rowset,
                             std::shared_ptr<fetch_result> out) {
  std::string sql = fetch_query(rows);
  return with_statement(t, [sql, out, rowset](SQLHSTMT stmt) {
    *out = fetch_result{};
    // Column-wise binding: each column has its own array of n elements, the text in fixed slots of
    // fetch_text_size bytes, and the indicators in five blocks of n, so row r of column c has its
    // indicator at ind[c * n + r].
    const auto n = static_cast<std::size_t>(rowset);
    std::vector<SQLINTEGER> i4(n);
    std::vector<SQLBIGINT> i8(n);
    std::vector<char> text(n * fetch_text_size);
    std::vector<SQL_NUMERIC_STRUCT> num(n);
    std::vector<SQL_TIMESTAMP_STRUCT> ts(n);
    std::vector<SQLLEN> ind(5 * n);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    // With rows 1000 and rowset 300, the fetches return 300, 300, 300 and 100 rows, then
    // SQL_NO_DATA. `fetched` receives each count through the pointer set on the next line.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(n)), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    if (!exec(stmt, sql)) return false;
    SQLBindCol(stmt, 1, SQL_C_SLONG, i4.data(), 0, &ind[0]);
    SQLBindCol(stmt, 2, SQL_C_SBIGINT, i8.data(), 0, &ind[n]);
    // With column-wise binding the buffer length is also the stride between elements, which
    // matches the slot offset r * fetch_text_size used below.
    SQLBindCol(stmt, 3, SQL_C_CHAR, text.data(), fetch_text_size, &ind[2 * n]);
    SQLBindCol(stmt, 4, SQL_C_NUMERIC, num.data(), sizeof(SQL_NUMERIC_STRUCT), &ind[3 * n]);
    SQLBindCol(stmt, 5, SQL_C_TYPE_TIMESTAMP, ts.data(), sizeof(SQL_TIMESTAMP_STRUCT), &ind[4 * n]);
    SQLRETURN rc;
    // The last rowset can be shorter than n, so only the first `fetched` entries of each array are
    // read.
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS)
      for (SQLULEN r = 0; r < fetched; ++r)
        out->add(i4[r], i8[r], &text[r * fetch_text_size], num[r], ts[r]);
    SQLCloseCursor(stmt);
    return rc == SQL_NO_DATA;
  });
}
