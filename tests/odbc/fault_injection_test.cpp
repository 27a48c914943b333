// Faults between the driver and the server: the server ends the session, the network cuts or
// stalls the stream, or a byte of a reply arrives changed. Every call returns (a stall ends at
// the query timeout where a statement waits for its result, at the connection timeout
// elsewhere), fails with a diagnostic that says what happened, and never reports success for
// work the server did not confirm. A lost connection says so in SQL_ATTR_CONNECTION_DEAD, and
// a new connection works.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "loopback_peers.h"
#include "odbc_fixture.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

SQLPOINTER number(SQLULEN n) { return reinterpret_cast<SQLPOINTER>(n); }

class FaultInjection : public odbc_test {
 protected:
  // A table of this test's own: the tests run in parallel.
  static std::string rows_table() {
    std::string name = "fault_";
    for (char c : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
      name += static_cast<char>(std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) : '_');
    return name.substr(0, 60);
  }
  void TearDown() override {
    if (side_stmt != SQL_NULL_HANDLE) {
      static_cast<void>(run_side("DROP TABLE IF EXISTS " + rows_table()));
      SQLFreeHandle(SQL_HANDLE_STMT, side_stmt);
      SQLDisconnect(side);
      SQLFreeHandle(SQL_HANDLE_DBC, side);
    }
    odbc_test::TearDown();
  }

  // Connects `dbc` through `port` (the fixture's own by default) with a statement ready.
  void connect(int port, const std::string& extra = "ConnectionTimeout=5;") {
    const std::string cs = "DRIVER={" + fixture_env::driver() + "};SERVER=" + fixture_env::host() +
                           ";PORT=" + std::to_string(port) + ";DATABASE=" + fixture_env::database() +
                           ";UID=" + fixture_role::trust().user + ";" + extra;
    ASSERT_EQ(driver_connect(cs), SQL_SUCCESS) << dbc_diags();
    stmt = new_stmt();
  }
  static int fixture_port() { return std::stoi(fixture_env::port()); }

  // A second connection straight to the fixture, for setting up and looking at what the first
  // one left behind.
  SQLRETURN run_side(const std::string& text) {
    if (side_stmt == SQL_NULL_HANDLE) {
      EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &side), SQL_SUCCESS);
      std::string cs = fixture_connection_string(fixture_role::trust());
      EXPECT_EQ(SQLDriverConnect(side, nullptr, sql(cs), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                SQL_SUCCESS);
      EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, side, &side_stmt), SQL_SUCCESS);
    }
    SQLFreeStmt(side_stmt, SQL_CLOSE);
    return exec(side_stmt, text);
  }
  // The first column of the first row of `query` on the side connection.
  long side_number(const std::string& query) {
    SQLINTEGER n = -1;
    EXPECT_EQ(run_side(query), SQL_SUCCESS) << diags(side_stmt);
    EXPECT_EQ(SQLFetch(side_stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(side_stmt, 1, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
    SQLFreeStmt(side_stmt, SQL_CLOSE);
    return n;
  }

  std::string first_state(SQLSMALLINT type, SQLHANDLE h) {
    const auto records = all_diags(type, h);
    return records.empty() ? "" : records.front().sqlstate;
  }
  bool connection_dead() {
    SQLUINTEGER dead = SQL_CD_FALSE;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    return dead == SQL_CD_TRUE;
  }
  // Fetches column 1 as a number until a call does not return SQL_SUCCESS: that call's code.
  SQLRETURN fetch_all(long* rows) {
    SQLINTEGER value = 0;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &value, 0, &ind), SQL_SUCCESS);
    SQLRETURN rc;
    *rows = 0;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) ++*rows;
    return rc;
  }
  // The connection is lost: `rc` is SQL_ERROR with one of `states` first, later calls fail
  // with 08S01, and a new connection to the server works.
  void expect_lost(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const std::set<std::string>& states) {
    EXPECT_EQ(rc, SQL_ERROR);
    const std::string state = first_state(type, h);
    EXPECT_TRUE(states.count(state) == 1) << diag_summary(type, h);
    EXPECT_TRUE(connection_dead());
    SQLHSTMT later = new_stmt();
    EXPECT_EQ(exec(later, "SELECT 1"), SQL_ERROR);
    EXPECT_EQ(first_state(SQL_HANDLE_STMT, later), "08S01") << diags(later);
    SQLFreeHandle(SQL_HANDLE_STMT, later);
    expect_new_connection_works();
  }
  void expect_new_connection_works() {
    SQLHDBC fresh = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &fresh), SQL_SUCCESS);
    std::string cs = fixture_connection_string(fixture_role::trust());
    EXPECT_EQ(SQLDriverConnect(fresh, nullptr, sql(cs), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    SQLHSTMT s = SQL_NULL_HANDLE;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fresh, &s), SQL_SUCCESS);
    EXPECT_EQ(exec(s, "SELECT 7"), SQL_SUCCESS);
    SQLINTEGER v = 0;
    EXPECT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 7);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    SQLDisconnect(fresh);
    SQLFreeHandle(SQL_HANDLE_DBC, fresh);
  }

  SQLHSTMT stmt = SQL_NULL_HANDLE;
  SQLHDBC side = SQL_NULL_HANDLE;
  SQLHSTMT side_stmt = SQL_NULL_HANDLE;
};

const char* const long_result = "SELECT g FROM generate_series(1, 100000) g";

TEST_F(FaultInjection, TheServerEndingTheSessionMidFetchIsAnErrorNotTheEnd) {
  connect(fixture_port());
  ASSERT_EQ(exec(stmt, "SELECT pg_backend_pid()"), SQL_SUCCESS) << diags(stmt);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLINTEGER pid = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &pid, 0, nullptr), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(exec(stmt, "SELECT g FROM generate_series(1, 3000000) g"), SQL_SUCCESS) << diags(stmt);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  // The server process is blocked sending the rest of the rows when it is ended.
  EXPECT_EQ(side_number("SELECT pg_terminate_backend(" + std::to_string(pid) + ")::int"), 1);
  long rows = 0;
  const SQLRETURN rc = fetch_all(&rows);
  EXPECT_LT(rows, 3000000 - 100);
  expect_lost(rc, SQL_HANDLE_STMT, stmt, {"57P01", "08S01"});
}

TEST_F(FaultInjection, AStreamCutMidResultIs08S01AfterTheRowsThatArrived) {
  stream_faults faults;
  faults.after_sent = long_result;
  faults.cut_at = 60000;  // a part of the reply
  loopback_proxy proxy(faults);
  connect(proxy.port());
  ASSERT_EQ(exec(stmt, long_result), SQL_SUCCESS) << diags(stmt);
  long rows = 0;
  const SQLRETURN rc = fetch_all(&rows);
  EXPECT_TRUE(proxy.cut());
  EXPECT_GT(rows, 1000);
  EXPECT_LT(rows, 100000);
  expect_lost(rc, SQL_HANDLE_STMT, stmt, {"08S01"});
}

TEST_F(FaultInjection, AStreamCutMidParameterArrayClaimsNoRowTheServerDidNotConfirm) {
  ASSERT_TRUE(SQL_SUCCEEDED(run_side("DROP TABLE IF EXISTS " + rows_table()))) << diags(side_stmt);
  ASSERT_EQ(run_side("CREATE TABLE " + rows_table() + " (id int PRIMARY KEY)"), SQL_SUCCESS) << diags(side_stmt);
  const std::string insert = "INSERT INTO " + rows_table() + " (id) VALUES (?)";
  // Without faults the reply holds some bytes per row; the cut falls within the first third.
  std::size_t reply_size = 0;
  constexpr SQLULEN rows = 100;
  std::vector<SQLINTEGER> ids(rows);
  std::vector<SQLUSMALLINT> status(rows);
  SQLULEN processed = 0;
  for (const bool faulty : {false, true}) {
    SCOPED_TRACE(faulty ? "cut" : "whole");
    stream_faults faults;
    faults.after_sent = "INSERT INTO " + rows_table();
    if (faulty) faults.cut_at = reply_size / 3;
    loopback_proxy proxy(faults);
    connect(proxy.port());
    for (SQLULEN i = 0; i < rows; ++i) ids[i] = static_cast<SQLINTEGER>(i + (faulty ? rows : 0));
    status.assign(rows, 0xffff);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, number(rows), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr),
              SQL_SUCCESS);
    const SQLRETURN rc = exec(stmt, insert);
    if (!faulty) {
      ASSERT_EQ(rc, SQL_SUCCESS) << diags(stmt);
      EXPECT_EQ(side_number("SELECT count(*)::int FROM " + rows_table()), 100);
      reply_size = proxy.reply().size();
      ASSERT_GT(reply_size, 300u);
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      SQLDisconnect(dbc);
      connected = false;
      continue;
    }
    EXPECT_TRUE(proxy.cut());
    // A row is claimed done only when the server has it: the side connection sees it.
    SQLULEN confirmed = 0;
    for (SQLULEN i = 0; i < rows; ++i) {
      if (status[i] != SQL_PARAM_SUCCESS && status[i] != SQL_PARAM_SUCCESS_WITH_INFO) continue;
      ++confirmed;
      EXPECT_EQ(side_number("SELECT count(*)::int FROM " + rows_table() + " WHERE id = " + std::to_string(ids[i])), 1)
          << "row " << i << " is claimed inserted";
    }
    // The rows answered before the cut are reported as done, the rest are not.
    EXPECT_GT(confirmed, 0u);
    EXPECT_LT(confirmed, rows / 2) << processed << " rows processed";
    expect_lost(rc, SQL_HANDLE_STMT, stmt, {"08S01"});
  }
}

TEST_F(FaultInjection, AStreamCutBetweenACommitAndItsReplyIsNeverSuccess) {
  ASSERT_TRUE(SQL_SUCCEEDED(run_side("DROP TABLE IF EXISTS " + rows_table()))) << diags(side_stmt);
  ASSERT_EQ(run_side("CREATE TABLE " + rows_table() + " (id int PRIMARY KEY)"), SQL_SUCCESS) << diags(side_stmt);
  stream_faults faults;
  faults.after_sent = "COMMIT";
  faults.cut_at = 0;  // nothing of the reply reaches the driver
  loopback_proxy proxy(faults);
  connect(proxy.port());
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, number(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
  ASSERT_EQ(exec(stmt, "INSERT INTO " + rows_table() + " VALUES (1)"), SQL_SUCCESS) << diags(stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
  EXPECT_TRUE(proxy.cut());
  // Whether the row was committed is not known to the driver; the application must not be
  // told that it was.
  expect_lost(rc, SQL_HANDLE_DBC, dbc, {"08S01"});
}

// A BEGIN that the server refuses (a byte of it changed on the way) stops the statements sent
// with it: none of them runs on its own in autocommit, so that the application's rollback
// leaves nothing behind. A text run directly, and a parameter array of a statement that the
// server holds prepared already, so that nothing but the BEGIN ties its rows to the block.
TEST_F(FaultInjection, ARefusedBeginStopsTheStatementsSentWithIt) {
  ASSERT_TRUE(SQL_SUCCEEDED(run_side("DROP TABLE IF EXISTS " + rows_table()))) << diags(side_stmt);
  ASSERT_EQ(run_side("CREATE TABLE " + rows_table() + " (id int)"), SQL_SUCCESS) << diags(side_stmt);
  const struct {
    const char* name;
    const char* extra;
    bool array;
  } cases[] = {{"direct", "", false},
               {"array", "", true},
               {"direct, StatementRollback", "StatementRollback=yes;", false},
               {"array, StatementRollback", "StatementRollback=yes;", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stream_faults faults;
    faults.rewrite_sent = "BEGIN";
    faults.rewritten_as = "BEGIX";
    loopback_proxy proxy(faults);
    connect(proxy.port(), std::string("ConnectionTimeout=5;") + c.extra);
    SQLINTEGER ids[3] = {0, 0, 0};
    if (c.array) {
      // Prepared on the server by a first execution in autocommit mode (id 0).
      ASSERT_EQ(SQLPrepare(stmt, sql("INSERT INTO " + rows_table() + " VALUES (?)"), SQL_NTS), SQL_SUCCESS);
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
                SQL_SUCCESS);
      ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diags(stmt);
      ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, number(3), 0), SQL_SUCCESS);
      ids[0] = 1, ids[1] = 2, ids[2] = 3;
    }
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, number(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    const SQLRETURN rc = c.array ? SQLExecute(stmt) : exec(stmt, "INSERT INTO " + rows_table() + " VALUES (1)");
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(first_state(SQL_HANDLE_STMT, stmt), "42601") << diags(stmt);
    EXPECT_GT(proxy.rewrites(), 0);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS) << dbc_diags();
    EXPECT_EQ(side_number("SELECT count(*)::int FROM " + rows_table() + " WHERE id > 0"), 0);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = SQL_NULL_HANDLE;
    SQLDisconnect(dbc);
    connected = false;
  }
}

// A stall while rows stream in ends at the query timeout, which bounds each fetch as it does
// the execution; the connection timeout does not. The cancel that follows cannot be answered
// through the stalled stream: after a grace (the connection timeout, else five seconds) the
// connection is given up.
TEST_F(FaultInjection, AStreamStalledMidResultEndsAtTheQueryTimeout) {
  const struct {
    const char* name;
    std::string extra;
    SQLULEN query_timeout;
    milliseconds at_least;
  } cases[] = {
      {"query timeout only", "", 1, milliseconds(5500)},
      {"and a shorter connection timeout", "ConnectionTimeout=1;", 2, milliseconds(2500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stream_faults faults;
    faults.after_sent = long_result;
    faults.stall_at = 60000;
    loopback_proxy proxy(faults);
    connect(proxy.port(), c.extra);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, number(c.query_timeout), 0), SQL_SUCCESS);
    ASSERT_EQ(exec(stmt, long_result), SQL_SUCCESS) << diags(stmt);
    const auto start = steady_clock::now();
    long rows = 0;
    const SQLRETURN rc = fetch_all(&rows);
    const auto took = steady_clock::now() - start;
    EXPECT_TRUE(proxy.stalled());
    EXPECT_GT(rows, 1000);
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, milliseconds(12000));
    // The fetch that timed out says so, and why the connection is broken from then on.
    const auto records = all_diags(SQL_HANDLE_STMT, stmt);
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) { return r.sqlstate == "08S01"; }))
        << diags(stmt);
    expect_lost(rc, SQL_HANDLE_STMT, stmt, {"HYT00"});
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    connected = false;
  }
}

// The query timeout bounds the execution. When it expires the driver sends the cancel on a
// connection of its own, which the proxy forwards: the server cancels the statement, but its
// answer cannot come through the stalled stream. The driver waits for that answer as long as
// the connection timeout allows or, with none, five seconds, then gives the connection up: the
// application sees HYT00 (and 08S01) and a dead connection, never a call that does not return.
TEST_F(FaultInjection, AStreamStalledUnderAQueryTimeoutEndsAfterTheCancel) {
  const char* const sleeper = "SELECT pg_sleep(30)";
  const struct {
    const char* name;
    std::string extra;
    milliseconds at_least, below;
  } cases[] = {
      {"query timeout only", "", milliseconds(6500), milliseconds(15000)},
      {"and a connection timeout", "ConnectionTimeout=1;", milliseconds(2500), milliseconds(10000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stream_faults faults;
    faults.after_sent = sleeper;
    faults.stall_at = 0;
    loopback_proxy proxy(faults);
    connect(proxy.port(), c.extra);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, number(2), 0), SQL_SUCCESS);
    const auto start = steady_clock::now();
    const SQLRETURN rc = exec(stmt, sleeper);
    const auto took = steady_clock::now() - start;
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
    // The cancel reached the server: the statement is no longer running there.
    EXPECT_EQ(side_number("SELECT count(*)::int FROM pg_stat_activity WHERE query = '" + std::string(sleeper) +
                          "' AND state = 'active'"),
              0);
    expect_lost(rc, SQL_HANDLE_STMT, stmt, {"HYT00"});
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    connected = false;
  }
}

// The messages of a reply: type and offset of each.
std::vector<std::pair<char, std::size_t>> messages(const std::string& reply) {
  std::vector<std::pair<char, std::size_t>> out;
  for (std::size_t at = 0; at + 5 <= reply.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(reply.data() + at + 1);
    const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | std::size_t{p[3]};
    out.emplace_back(reply[at], at);
    at += 1 + length;
  }
  return out;
}

// A byte of a reply arrives changed. Each case names the message, the byte in it and how it
// changes, and what the driver reports: a framing that no longer holds ends the connection
// (08S01); a value that stays well-formed fails as that value would.
TEST_F(FaultInjection, ACorruptedByteInAReplyIsReportedNeverTakenForData) {
  const std::string probe = "SELECT 12345 AS fault_probe";
  const std::string failing = "SELECT 1/0 AS fault_probe";
  const struct {
    const char* name;
    std::string query;
    char message;
    int byte;  // from the message's type byte; a negative one counts back from its last byte
    unsigned char mask;
    std::string state;
    bool dead;
  } cases[] = {
      // DataRow: type, length (15), field count (1), value length (5), "12345"
      {"DataRow length shortened", probe, 'D', 4, 0x01, "08S01", true},
      {"DataRow length lengthened", probe, 'D', 4, 0x10, "08S01", true},
      {"DataRow value length past the message", probe, 'D', 10, 0x02, "08S01", true},
      {"DataRow field count", probe, 'D', 6, 0x03, "08S01", true},
      {"DataRow value digit", probe, 'D', 11, 0x40, "22018", false},
      // RowDescription: type, length, field count (1), "fault_probe\0", ...
      {"RowDescription field count", probe, 'T', 6, 0x40, "08S01", true},
      {"RowDescription name terminator", probe, 'T', 18, 0x41, "08S01", true},
      {"RowDescription length", probe, 'T', 4, 0x01, "08S01", true},
      // ErrorResponse: type, length, fields of a code byte and a terminated text
      {"ErrorResponse length", failing, 'E', 4, 0x01, "08S01", true},
      {"ErrorResponse final terminator", failing, 'E', -1, 0x78, "08S01", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t at = stream_faults::never;
    {
      stream_faults clean;
      clean.after_sent = c.query;
      loopback_proxy proxy(clean);
      connect(proxy.port());
      static_cast<void>(exec(stmt, c.query));
      static_cast<void>(SQLFetch(stmt));
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      SQLDisconnect(dbc);
      connected = false;
      const std::string reply = proxy.reply();
      const auto found = messages(reply);
      for (std::size_t i = 0; i < found.size() && at == stream_faults::never; ++i) {
        if (found[i].first != c.message) continue;
        const std::size_t end = i + 1 < found.size() ? found[i + 1].second : reply.size();
        at = c.byte >= 0 ? found[i].second + static_cast<std::size_t>(c.byte)
                         : end - static_cast<std::size_t>(-c.byte);
      }
    }
    ASSERT_NE(at, stream_faults::never) << "no such message in the reply";
    stream_faults faults;
    faults.after_sent = c.query;
    faults.corrupt_at = at;
    faults.corrupt_mask = c.mask;
    loopback_proxy proxy(faults);
    connect(proxy.port());
    SQLRETURN rc = exec(stmt, c.query);
    SQLSMALLINT columns = 0;
    if (rc == SQL_SUCCESS) {
      EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
      rc = SQLFetch(stmt);
      SQLINTEGER value = 0;
      if (rc == SQL_SUCCESS) rc = SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, nullptr);
      EXPECT_NE(rc, SQL_SUCCESS) << "fetched " << value << " of " << columns << " columns";
    }
    if (c.dead) {
      expect_lost(rc, SQL_HANDLE_STMT, stmt, {c.state});
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(first_state(SQL_HANDLE_STMT, stmt), c.state) << diags(stmt);
      EXPECT_FALSE(connection_dead());
      SQLFreeStmt(stmt, SQL_CLOSE);
      EXPECT_EQ(exec(stmt, "SELECT 1"), SQL_SUCCESS) << diags(stmt);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    connected = false;
  }
}

}  // namespace
