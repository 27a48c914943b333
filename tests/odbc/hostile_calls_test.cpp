// Calls with arguments ODBC forbids, each of which must fail with the error ODBC requires and
// leave the handles usable. A call the unixODBC driver manager passes on goes through it; a
// call it refuses itself (most of them) goes to the driver's own entry point, looked up in the
// library the driver manager loads, so that the driver's answer is what is checked.
#include <climits>
#include <functional>
#include <string>

#include "driver_entries.h"

namespace {

// Casts away const so literals and the connection string fit the SQLCHAR* parameters; every call
// here that gets one of these pointers takes it as input text.
SQLCHAR* text(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }
// Packs an integer into the SQLPOINTER that attribute setters take for integer values, e.g.
// number(SQL_OV_ODBC3) at the environment's version.
SQLPOINTER number(SQLLEN n) { return reinterpret_cast<SQLPOINTER>(n); }

// The handles the cases work on, made through one route: a connection (trust role) and a second
// one that stays unconnected, in manual-commit mode; a statement on the row of a query, one whose
// query failed on the server, two without a result (and the first one's row descriptor), and a
// statement handle that was freed.
struct session {
  // The entry points every call on this session goes through; SetUp overwrites it for direct_ with
  // the driver library's table before open(), so that session's handles are made by, and only
  // valid in, the driver itself.
  odbc_api api;
  SQLHENV env = SQL_NULL_HANDLE;
  // idle is never connected and is put in manual-commit mode; the connect, SQLEndTran and
  // SQLTransact cases use it.
  SQLHDBC dbc = SQL_NULL_HANDLE, idle = SQL_NULL_HANDLE;
  // row stands on a fetched two-column row, failed holds the 42S02 record the diagnostic cases
  // read, and freed keeps the value of a handle already released.
  SQLHSTMT row = SQL_NULL_HANDLE, failed = SQL_NULL_HANDLE, plain = SQL_NULL_HANDLE,
           large = SQL_NULL_HANDLE, freed = SQL_NULL_HANDLE;
  // The implicitly allocated application row descriptor of plain, which an application may not
  // free (HY017).
  SQLHDESC row_descriptor = SQL_NULL_HANDLE;
  std::string connection_string = fixture_connection_string(fixture_role::trust());

  // Allocates on dbc, so it works only after open() has connected dbc; a failure is recorded but
  // returns a null handle instead of stopping.
  SQLHSTMT statement() {
    SQLHSTMT s = SQL_NULL_HANDLE;
    EXPECT_EQ(api.alloc_handle(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
    return s;
  }
  // Each ASSERT ends only open() itself; callers wrap it in ASSERT_NO_FATAL_FAILURE so the test
  // stops there.
  void open() {
    ASSERT_EQ(api.alloc_handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    // The ODBC version must be set before any connection handle is allocated on env.
    ASSERT_EQ(api.set_env_attr(env, SQL_ATTR_ODBC_VERSION, number(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(api.alloc_handle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(api.alloc_handle(SQL_HANDLE_DBC, env, &idle), SQL_SUCCESS);
    ASSERT_EQ(api.set_connect_attr(idle, SQL_ATTR_AUTOCOMMIT, number(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    ASSERT_EQ(api.driver_connect(dbc, nullptr, text(connection_string.c_str()), SQL_NTS, nullptr, 0,
                                 nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    row = statement();
    ASSERT_EQ(api.exec_direct(row, text("SELECT 'abc' AS a, 'defgh' AS b"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(api.fetch(row), SQL_SUCCESS);
    failed = statement();
    // The error is wanted: it leaves the 42S02 record on failed that later cases must find
    // unchanged.
    ASSERT_EQ(api.exec_direct(failed, text("SELECT * FROM hostile_no_such_table"), SQL_NTS), SQL_ERROR);
    plain = statement();
    large = statement();
    ASSERT_EQ(api.get_stmt_attr(plain, SQL_ATTR_APP_ROW_DESC, &row_descriptor, 0, nullptr), SQL_SUCCESS);
    // Allocated and freed at once; the stale value stays in freed for the cases expecting
    // SQL_INVALID_HANDLE.
    freed = statement();
    ASSERT_EQ(api.free_handle(SQL_HANDLE_STMT, freed), SQL_SUCCESS);
  }
  void close() {
    // A session whose open() never got its environment has nothing to release.
    if (env == SQL_NULL_HANDLE) return;
    // freed is skipped: it was released in open().
    for (SQLHSTMT s : {row, failed, plain, large})
      if (s != SQL_NULL_HANDLE) api.free_handle(SQL_HANDLE_STMT, s);
    // Return codes are ignored here; on a connection that never connected the disconnect simply
    // fails.
    api.disconnect(dbc);
    api.free_handle(SQL_HANDLE_DBC, dbc);
    api.free_handle(SQL_HANDLE_DBC, idle);
    api.free_handle(SQL_HANDLE_ENV, env);
  }
  diag_entry first_record(SQLSMALLINT type, SQLHANDLE h) { return first_diag_record(api, type, h); }
};

enum class route { manager, driver };

// Where the calls put their answers.
SQLCHAR state[6];
SQLCHAR buffer[64];
// Sixteen bytes hold column 2's "defgh" and its terminator, which the check after the loop reads;
// the case passes LLONG_MAX as the length, so only the value's own length bounds the write.
SQLCHAR wide_open[16];  // read with the largest buffer length there is
SQLSMALLINT short_length;
SQLINTEGER int_length;
SQLLEN indicator;
SQLSMALLINT data_type, digits, nullable;
SQLULEN column_size;

// SQLGetDiagRec of a session's handle `h`, named as `type`.
std::function<SQLRETURN(session&)> diag_rec(SQLSMALLINT type, SQLHANDLE session::*h, SQLSMALLINT rec,
                                            SQLSMALLINT length = sizeof buffer) {
  // The lambda copies the member pointer and resolves it on whichever session the case runs on;
  // results land in the shared globals above.
  return [=](session& s) {
    return s.api.get_diag_rec(type, s.*h, rec, state, nullptr, buffer, length, &short_length);
  };
}

// One forbidden call: its route, the call, the return code it must give, and which handle's first
// record shows the outcome.
struct hostile_case {
  const char* what;
  route via;
  std::function<SQLRETURN(session&)> call;
  SQLRETURN rc;
  // The handle whose first record tells the outcome, and that record's SQLSTATE ("": none).
  SQLSMALLINT handle_type;
  // A member pointer rather than a handle, so one case resolves against either session's handles.
  SQLHANDLE session::*handle;
  const char* sqlstate;
};

// Holds two parallel sessions: manager_ calls through the driver manager, direct_ through the
// driver's own entry points.
class Hostile : public odbc_test {
 protected:
  void SetUp() override {
    odbc_test::SetUp();
    if (IsSkipped()) return;
    // The message shows the driver setting when its library could not be loaded.
    ASSERT_TRUE(library_.found()) << fixture_env::driver();
    // Must precede direct_.open(): a handle the driver manager issued cannot be passed to the
    // driver's functions.
    direct_.api = library_.api;
    ASSERT_NO_FATAL_FAILURE(manager_.open());
    ASSERT_NO_FATAL_FAILURE(direct_.open());
  }
  // close() on each session tolerates an open() that stopped early.
  void TearDown() override {
    manager_.close();
    direct_.close();
    odbc_test::TearDown();
  }
  session& on(route via) { return via == route::manager ? manager_ : direct_; }

  driver_library library_;
  session manager_, direct_;
};

TEST_F(Hostile, CallsOdbcForbidsGetTheErrorOdbcRequires) {
  using S = session;
  constexpr auto M = route::manager;
  constexpr auto D = route::driver;
  constexpr SQLSMALLINT ENV = SQL_HANDLE_ENV, DBC = SQL_HANDLE_DBC, STMT = SQL_HANDLE_STMT;
  const hostile_case cases[] = {
      // Through the driver manager, which passes these on.
      {"SQLDriverConnect, output buffer length -1", M,
       [](S& s) {
         // The -1 output length must be refused before connecting, so idle stays unconnected for
         // the later cases that need it so.
         return s.api.driver_connect(s.idle, nullptr, text(s.connection_string.c_str()), SQL_NTS, buffer, -1,
                                     &short_length, SQL_DRIVER_NOPROMPT);
       },
       SQL_ERROR, DBC, &S::idle, "HY090"},
      {"SQLGetConnectAttr(SQL_ATTR_CURRENT_CATALOG), buffer length -1", M,
       [](S& s) { return s.api.get_connect_attr(s.dbc, SQL_ATTR_CURRENT_CATALOG, buffer, -1, &int_length); },
       SQL_ERROR, DBC, &S::dbc, "HY090"},
      {"SQLSetConnectAttr(SQL_ATTR_CURRENT_CATALOG), length -7", M,
       [](S& s) { return s.api.set_connect_attr(s.dbc, SQL_ATTR_CURRENT_CATALOG, text("other"), -7); },
       SQL_ERROR, DBC, &S::dbc, "HY090"},
      {"SQLSetStmtAttr(SQL_ATTR_ROW_ARRAY_SIZE, 0)", M,
       [](S& s) { return s.api.set_stmt_attr(s.plain, SQL_ATTR_ROW_ARRAY_SIZE, number(0), 0); },
       SQL_ERROR, STMT, &S::plain, "HY024"},
      {"SQLSetStmtAttr(SQL_ATTR_ROW_ARRAY_SIZE, 2^40)", M,
       [](S& s) { return s.api.set_stmt_attr(s.large, SQL_ATTR_ROW_ARRAY_SIZE, number(SQLLEN{1} << 40), 0); },
       SQL_SUCCESS_WITH_INFO, STMT, &S::large, "01S02"},

      // To the driver itself: the driver manager refuses these before the driver sees them.
      {"SQLFreeHandle(SQL_HANDLE_DBC) while connected", D,
       [](S& s) { return s.api.free_handle(SQL_HANDLE_DBC, s.dbc); }, SQL_ERROR, DBC, &S::dbc, "HY010"},
      {"SQLConnect, user name length -7", D,
       [](S& s) { return s.api.connect(s.idle, text("corrimar_demo"), SQL_NTS, text("me"), -7, nullptr, 0); },
       SQL_ERROR, DBC, &S::idle, "HY090"},
      {"SQLExecDirect, text length 0", D, [](S& s) { return s.api.exec_direct(s.plain, text("SELECT 1"), 0); },
       SQL_ERROR, STMT, &S::plain, "HY090"},
      {"SQLExecDirect, text length -7", D, [](S& s) { return s.api.exec_direct(s.plain, text("SELECT 1"), -7); },
       SQL_ERROR, STMT, &S::plain, "HY090"},
      {"SQLExecDirect, null text", D, [](S& s) { return s.api.exec_direct(s.plain, nullptr, SQL_NTS); },
       SQL_ERROR, STMT, &S::plain, "HY009"},
      {"SQLPrepare, text length 0", D, [](S& s) { return s.api.prepare(s.plain, text("SELECT 1"), 0); },
       SQL_ERROR, STMT, &S::plain, "HY090"},
      {"SQLSetCursorName, length -7", D, [](S& s) { return s.api.set_cursor_name(s.plain, text("c1"), -7); },
       SQL_ERROR, STMT, &S::plain, "HY090"},
      {"SQLGetCursorName, buffer length -1", D,
       [](S& s) { return s.api.get_cursor_name(s.plain, buffer, -1, &short_length); }, SQL_ERROR, STMT,
       &S::plain, "HY090"},
      {"SQLDescribeCol, buffer length -1", D,
       [](S& s) {
         // row has a result, so the refusal concerns only the -1 name buffer length.
         return s.api.describe_col(s.row, 1, buffer, -1, &short_length, &data_type, &column_size, &digits,
                                   &nullable);
       },
       SQL_ERROR, STMT, &S::row, "HY090"},
      {"SQLDescribeCol, column 65535", D,
       [](S& s) {
         // The query behind row has two columns, so 65535 is out of range (07009).
         return s.api.describe_col(s.row, 65535, buffer, sizeof buffer, &short_length, &data_type, &column_size,
                                   &digits, &nullable);
       },
       SQL_ERROR, STMT, &S::row, "07009"},
      {"SQLGetData, buffer length -1", D,
       [](S& s) { return s.api.get_data(s.row, 1, SQL_C_CHAR, buffer, -1, &indicator); }, SQL_ERROR, STMT,
       &S::row, "HY090"},
      {"SQLGetData, null target", D,
       [](S& s) { return s.api.get_data(s.row, 1, SQL_C_CHAR, nullptr, sizeof buffer, &indicator); },
       SQL_ERROR, STMT, &S::row, "HY009"},
      {"SQLGetData, column 65535", D,
       [](S& s) { return s.api.get_data(s.row, 65535, SQL_C_CHAR, buffer, sizeof buffer, &indicator); },
       SQL_ERROR, STMT, &S::row, "07009"},
      {"SQLGetData, buffer length LLONG_MAX", D,
       [](S& s) { return s.api.get_data(s.row, 2, SQL_C_CHAR, wide_open, LLONG_MAX, &indicator); }, SQL_SUCCESS,
       STMT, &S::row, ""},
      {"SQLSetStmtAttr(SQL_ATTR_CURSOR_TYPE, 999)", D,
       [](S& s) { return s.api.set_stmt_attr(s.plain, SQL_ATTR_CURSOR_TYPE, number(999), 0); }, SQL_ERROR,
       STMT, &S::plain, "HY024"},
      {"SQLSetStmtAttr(SQL_ATTR_CONCURRENCY, 999)", D,
       [](S& s) { return s.api.set_stmt_attr(s.plain, SQL_ATTR_CONCURRENCY, number(999), 0); }, SQL_ERROR,
       STMT, &S::plain, "HY024"},
      {"SQLSetStmtAttr(SQL_ATTR_USE_BOOKMARKS, 7)", D,
       [](S& s) { return s.api.set_stmt_attr(s.plain, SQL_ATTR_USE_BOOKMARKS, number(7), 0); }, SQL_ERROR,
       STMT, &S::plain, "HY024"},
      {"SQLSetStmtAttr(SQL_ROWSET_SIZE, 0)", D,
       [](S& s) { return s.api.set_stmt_attr(s.plain, SQL_ROWSET_SIZE, number(0), 0); }, SQL_ERROR, STMT,
       &S::plain, "HY024"},
      {"SQLSetStmtAttr(SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK), valid but not offered", D,
       [](S& s) { return s.api.set_stmt_attr(s.plain, SQL_ATTR_CONCURRENCY, number(SQL_CONCUR_LOCK), 0); },
       SQL_SUCCESS_WITH_INFO, STMT, &S::plain, "01S02"},
      {"SQLSetConnectAttr(SQL_ATTR_CONCURRENCY, 999), the default of new statements", D,
       [](S& s) { return s.api.set_connect_attr(s.dbc, SQL_ATTR_CONCURRENCY, number(999), 0); }, SQL_ERROR, DBC,
       &S::dbc, "HY024"},
      {"SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION, 12345)", D,
       [](S& s) { return s.api.set_env_attr(s.env, SQL_ATTR_ODBC_VERSION, number(12345), 0); }, SQL_ERROR, ENV,
       &S::env, "HY024"},
      {"SQLEndTran, completion type 99 in autocommit mode", D,
       [](S& s) { return s.api.end_tran(SQL_HANDLE_DBC, s.dbc, 99); }, SQL_ERROR, DBC, &S::dbc, "HY012"},
      {"SQLEndTran, completion type 99 in manual-commit mode", D,
       [](S& s) { return s.api.end_tran(SQL_HANDLE_DBC, s.idle, 99); }, SQL_ERROR, DBC, &S::idle, "HY012"},
      {"SQLTransact, completion type 99", D, [](S& s) { return s.api.transact(s.env, s.idle, 99); }, SQL_ERROR,
       DBC, &S::idle, "S1012"},
      {"SQLAllocHandle(SQL_HANDLE_STMT), null output pointer", D,
       [](S& s) { return s.api.alloc_handle(SQL_HANDLE_STMT, s.dbc, nullptr); }, SQL_ERROR, DBC, &S::dbc,
       "HY009"},
      {"SQLFreeHandle of a statement's own row descriptor", D,
       [](S& s) { return s.api.free_handle(SQL_HANDLE_DESC, s.row_descriptor); }, SQL_ERROR, SQL_HANDLE_DESC,
       &S::row_descriptor, "HY017"},
      {"SQLExecDirect on a freed statement", D,
       [](S& s) { return s.api.exec_direct(s.freed, text("SELECT 1"), SQL_NTS); }, SQL_INVALID_HANDLE, STMT,
       &S::freed, ""},
      {"SQLFreeHandle of a freed statement", D, [](S& s) { return s.api.free_handle(SQL_HANDLE_STMT, s.freed); },
       SQL_INVALID_HANDLE, STMT, &S::freed, ""},
      // The diagnostic functions post nothing and keep the records they were asked about.
      {"SQLGetDiagRec, record 0", D, diag_rec(STMT, &S::failed, 0), SQL_ERROR, STMT, &S::failed, "42S02"},
      {"SQLGetDiagRec, record -1", D, diag_rec(STMT, &S::failed, -1), SQL_ERROR, STMT, &S::failed, "42S02"},
      {"SQLGetDiagRec, buffer length -1", D, diag_rec(STMT, &S::failed, 1, -1), SQL_ERROR, STMT, &S::failed,
       "42S02"},
      {"SQLGetDiagRec, record 32767", D, diag_rec(STMT, &S::failed, 32767), SQL_NO_DATA, STMT, &S::failed,
       "42S02"},
      {"SQLGetDiagRec, a statement named as a connection", D, diag_rec(DBC, &S::failed, 1), SQL_INVALID_HANDLE,
       STMT, &S::failed, "42S02"},
      // (the connection's record is the HY009 of the allocation above)
      {"SQLGetDiagRec, a connection named as an environment", D, diag_rec(ENV, &S::dbc, 1), SQL_INVALID_HANDLE,
       DBC, &S::dbc, "HY009"},
      {"SQLGetDiagField, a statement named as a descriptor", D,
       [](S& s) {
         // Naming a statement as a descriptor returns SQL_INVALID_HANDLE and must leave the
         // statement's 42S02 record in place.
         return s.api.get_diag_field(SQL_HANDLE_DESC, s.failed, 1, SQL_DIAG_SQLSTATE, buffer, sizeof buffer,
                                     &short_length);
       },
       SQL_INVALID_HANDLE, STMT, &S::failed, "42S02"},
      {"SQLGetDiagField(SQL_DIAG_MESSAGE_TEXT), buffer length -1", D,
       [](S& s) {
         return s.api.get_diag_field(SQL_HANDLE_STMT, s.failed, 1, SQL_DIAG_MESSAGE_TEXT, buffer, -1,
                                     &short_length);
       },
       SQL_ERROR, STMT, &S::failed, "42S02"},
  };
  // Cases run in order on shared sessions and later ones depend on earlier outcomes: dbc must
  // survive the refused free, and the env-named-connection case reads the HY009 that the
  // null-output allocation posted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    session& s = on(c.via);
    EXPECT_EQ(c.call(s), c.rc);
    // An expected SQLSTATE of "" means the handle's first record must carry no SQLSTATE, as after
    // the LLONG_MAX read's SQL_SUCCESS.
    const diag_entry first = s.first_record(c.handle_type, s.*c.handle);
    EXPECT_EQ(first.sqlstate, c.sqlstate);
    // The driver manager passed the call on: the record is the driver's.
    if (c.via == M && !first.sqlstate.empty()) {
      // rfind at position 0 is a starts-with test; the driver's bracketed tag at the front shows
      // the record came from the driver rather than from the driver manager.
      EXPECT_EQ(first.message.rfind("[Tarnwell]", 0), 0u) << first.message;
    }
  }

  // Nothing a refused call asked for was done: the connection is still connected and works, and
  // the attributes keep their values.
  for (route via : {M, D}) {
    // Both routes are checked, since each ran its own half of the cases.
    session& s = on(via);
    SQLLEN value = -1;
    // Still 1 after the refused size 0.
    ASSERT_EQ(s.api.get_stmt_attr(s.plain, SQL_ATTR_ROW_ARRAY_SIZE, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 1);
    // Still forward-only after the refused cursor type 999.
    ASSERT_EQ(s.api.get_stmt_attr(s.plain, SQL_ATTR_CURSOR_TYPE, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, SQL_CURSOR_FORWARD_ONLY);
    // The refused SQLExecDirect and SQLPrepare calls left plain able to run a query.
    ASSERT_EQ(s.api.exec_direct(s.plain, text("SELECT 42"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(s.api.fetch(s.plain), SQL_SUCCESS);
    SQLINTEGER answer = 0;
    // The length is ignored for a fixed-size C type, and the indicator may be null because the
    // value is not NULL.
    ASSERT_EQ(s.api.get_data(s.plain, 1, SQL_C_SLONG, &answer, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(answer, 42);
  }
  // The LLONG_MAX read delivered column 2 whole with its terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wide_open)), "defgh");

  // The rowset larger than any the driver fetches became the largest; a fetch gets the one row.
  SQLLEN size = 0;
  // manager_ handles belong to the driver manager, so the functions linked into the test reach
  // them; the 2^40 request was answered 01S02 with this substituted size.
  ASSERT_EQ(SQLGetStmtAttr(manager_.large, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(size, 1'000'000);
  SQLULEN fetched = 0;
  // SQLFetch writes the number of rows it delivered into fetched.
  ASSERT_EQ(SQLSetStmtAttr(manager_.large, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(manager_.large, text("SELECT 1"), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(manager_.large), SQL_SUCCESS);
  // A rowset size of 1,000,000 still yields only the query's single row.
  EXPECT_EQ(fetched, 1u);
}

}  // namespace
