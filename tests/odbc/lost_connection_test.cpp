// A connection that is lost while rows are streaming: the server ends the session, or the
// network cuts it. The rows that arrived are delivered, and the fetch that runs out of them
// fails with the server's reason (or 08S01) instead of ending the result as if it were whole.
#include <chrono>
#include <string>
#include <thread>

#include "loopback_peers.h"
#include "odbc_fixture.h"

namespace {

class LostConnection : public odbc_test {
 protected:
  void connect(const std::string& port = fixture_env::port(), const std::string& extra = "") {
    std::string cs = "DRIVER={" + fixture_env::driver() + "};SERVER=" + fixture_env::host() + ";PORT=" + port +
                     ";DATABASE=" + fixture_env::database() + ";UID=" + fixture_role::trust().user + ";" + extra;
    ASSERT_EQ(driver_connect(cs), SQL_SUCCESS) << dbc_diags();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  std::string diags() { return diag_summary(SQL_HANDLE_STMT, stmt); }
  std::string first_state() {
    auto d = all_diags(SQL_HANDLE_STMT, stmt);
    return d.empty() ? "" : d.front().sqlstate;
  }
  std::string backend_pid() {
    EXPECT_EQ(exec(stmt, "SELECT pg_backend_pid()"), SQL_SUCCESS) << diags();
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char pid[32] = {0};
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, pid, sizeof pid, &ind), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    return pid;
  }
  // Fetches until a call does not return SQL_SUCCESS; checks that the rows count on from
  // `skipped` + 1 and returns the code that ended the loop.
  SQLRETURN fetch_all(long* rows, long skipped = 0) {
    SQLINTEGER value = 0;
    SQLLEN ind = 0;
    EXPECT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &value, 0, &ind), SQL_SUCCESS);
    SQLRETURN rc;
    *rows = 0;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
      ++*rows;
      if (value != skipped + *rows) {
        ADD_FAILURE() << "row " << *rows << " holds " << value;
        break;
      }
    }
    return rc;
  }
  bool connection_dead() {
    SQLUINTEGER dead = SQL_CD_FALSE;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    return dead == SQL_CD_TRUE;
  }
  // Runs body(statement) on a connection of its own.
  template <class F>
  void on_side(F body) {
    SQLHDBC side = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &side), SQL_SUCCESS);
    std::string cs = fixture_connection_string(fixture_role::trust());
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(side, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    SQLHSTMT k = SQL_NULL_HANDLE;
    SQLAllocHandle(SQL_HANDLE_STMT, side, &k);
    body(k);
    SQLFreeHandle(SQL_HANDLE_STMT, k);
    SQLDisconnect(side);
    SQLFreeHandle(SQL_HANDLE_DBC, side);
  }
  // Ends the server process `pid` from a connection of its own, once `ready` (a condition on
  // pg_stat_activity for that process) holds.
  void terminate_when(const std::string& pid, const std::string& ready) {
    on_side([&](SQLHSTMT k) {
      const std::string wait = "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid + " AND " + ready;
      for (int i = 0; i < 200; ++i) {
        SQLINTEGER n = 0;
        ASSERT_EQ(exec(k, wait), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(k), SQL_SUCCESS);
        SQLGetData(k, 1, SQL_C_SLONG, &n, 0, nullptr);
        SQLFreeStmt(k, SQL_CLOSE);
        if (n == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_EQ(exec(k, "SELECT pg_terminate_backend(" + pid + ")"), SQL_SUCCESS);
    });
  }

  SQLHSTMT stmt = SQL_NULL_HANDLE;
};

// An idle connection whose session the server has ended (a restart, an administrator) is dead
// as soon as the server's last words or the end of the stream arrived, over TLS as well, so
// that a pool does not hand it out again. A notification waiting to be read is no sign of
// death.
TEST_F(LostConnection, AnIdleConnectionTheServerEndedIsDead) {
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    connect(fixture_env::port(), tls ? "Encrypt=1;CertificateRoot=" + fixture_env::ca() + ";" : "");
    ASSERT_EQ(exec(stmt, "LISTEN lost_connection_probe"), SQL_SUCCESS) << diags();
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    const std::string pid = backend_pid();
    on_side([&](SQLHSTMT k) { EXPECT_EQ(exec(k, "NOTIFY lost_connection_probe"), SQL_SUCCESS); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(connection_dead());
    terminate_when(pid, "state = 'idle'");
    bool dead = false;
    for (int i = 0; i < 100 && !dead; ++i) {
      dead = connection_dead();
      if (!dead) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(dead);
    EXPECT_EQ(exec(stmt, "SELECT 1"), SQL_ERROR);
    EXPECT_EQ(first_state(), "08S01") << diags();
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = SQL_NULL_HANDLE;
    SQLDisconnect(dbc);
    connected = false;
  }
}

TEST_F(LostConnection, RowsSentBeforeTheServerEndedTheSessionArriveAndThenItsReason) {
  connect();
  const std::string pid = backend_pid();
  // The server sends rows 1 to 99 and then sleeps: it is ended while it sleeps, and its last
  // message (FATAL 57P01) follows the rows.
  std::thread terminator([&] { terminate_when(pid, "wait_event = 'PgSleep'"); });
  SQLRETURN rc = exec(stmt, "SELECT g FROM generate_series(1, 200) g WHERE g < 100 OR pg_sleep(30) IS NULL");
  terminator.join();
  ASSERT_EQ(rc, SQL_SUCCESS) << diags();
  long rows = 0;
  EXPECT_EQ(fetch_all(&rows), SQL_ERROR);
  EXPECT_EQ(rows, 99);
  EXPECT_EQ(first_state(), "57P01") << diags();
  EXPECT_NE(diags().find("terminating connection"), std::string::npos) << diags();
  EXPECT_TRUE(connection_dead());
  // The cursor is finished: the next fetch has nothing more to say, and new work fails cleanly.
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(exec(stmt, "SELECT 1"), SQL_ERROR);
}

TEST_F(LostConnection, ServerEndedInTheMiddleOfALongStreamIsAnErrorNotTheEnd) {
  connect();
  const std::string pid = backend_pid();
  ASSERT_EQ(exec(stmt, "SELECT g FROM generate_series(1, 1000000) g"), SQL_SUCCESS) << diags();
  SQLINTEGER value = 0;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS);
  }
  // The server process is blocked sending the rest of the rows when it is ended.
  terminate_when(pid, "true");
  long rows = 0;
  SQLRETURN rc = fetch_all(&rows, 1000);
  SQLLEN got = 1000 + rows;
  EXPECT_EQ(rc, SQL_ERROR) << got << " rows";
  EXPECT_LT(got, 1000000);
  const std::string state = first_state();
  EXPECT_TRUE(state == "57P01" || state == "08S01") << diags();
  EXPECT_TRUE(connection_dead());
}

TEST_F(LostConnection, ANetworkCutMidReplyIs08S01AfterTheRowsThatArrived) {
  // Far more than the connect exchange, far less than the reply.
  loopback_proxy proxy(60000);
  ASSERT_GT(proxy.port(), 0);
  connect(std::to_string(proxy.port()));
  ASSERT_EQ(exec(stmt, "SELECT g FROM generate_series(1, 100000) g"), SQL_SUCCESS) << diags();
  long rows = 0;
  EXPECT_EQ(fetch_all(&rows), SQL_ERROR);
  EXPECT_TRUE(proxy.cut());
  EXPECT_GT(rows, 1000);
  EXPECT_LT(rows, 100000);
  EXPECT_EQ(first_state(), "08S01") << diags();
  EXPECT_TRUE(connection_dead());
  // The rest of the result is lost, not ended: every further fetch says so again.
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_EQ(first_state(), "08S01") << diags();
  }
}

TEST_F(LostConnection, RowsSetAsideForAnotherStatementStillEndInTheError) {
  loopback_proxy proxy(60000);
  ASSERT_GT(proxy.port(), 0);
  connect(std::to_string(proxy.port()));
  ASSERT_EQ(exec(stmt, "SELECT g FROM generate_series(1, 100000) g"), SQL_SUCCESS) << diags();
  // A second statement needs the connection: the first one's rows are read aside, up to the cut.
  SQLHSTMT other = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
  EXPECT_EQ(exec(other, "SELECT 1"), SQL_ERROR);
  SQLFreeHandle(SQL_HANDLE_STMT, other);
  long rows = 0;
  EXPECT_EQ(fetch_all(&rows), SQL_ERROR);
  EXPECT_GT(rows, 1000);
  EXPECT_LT(rows, 100000);
  EXPECT_EQ(first_state(), "08S01") << diags();
}

}  // namespace
