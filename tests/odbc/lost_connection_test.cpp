// A connection that is lost while rows are streaming: the server ends the session, or the
// network cuts it. The rows that arrived are delivered, and the fetch that runs out of them
// fails with the server's reason (or 08S01) instead of ending the result as if it were whole.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "odbc_fixture.h"

namespace {

// A TCP proxy on the loopback interface for one client connection: it forwards both ways to
// the fixture server and closes both sides once `limit` bytes went from the server to the
// client, as a network that fails mid-reply would.
class cutting_proxy {
 public:
  explicit cutting_proxy(std::size_t limit) : limit_(limit) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    worker_ = std::thread([this] { run(); });
  }
  ~cutting_proxy() {
    stop_.store(true);
    if (worker_.joinable()) worker_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  cutting_proxy(const cutting_proxy&) = delete;
  cutting_proxy& operator=(const cutting_proxy&) = delete;

  int port() const { return port_; }
  bool cut() const { return cut_.load(); }

 private:
  static int connect_upstream() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(fixture_env::port())));
    ::inet_pton(AF_INET, fixture_env::host().c_str(), &a.sin_addr);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }

  // Waits for the client with a bounded poll, so that a test that never connects still ends.
  int accept_client() {
    for (int i = 0; i < 300 && !stop_.load(); ++i) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) return ::accept(listener_, nullptr, nullptr);
    }
    return -1;
  }

  void run() {
    const int client = accept_client();
    if (client < 0) return;
    const int server = connect_upstream();
    std::size_t to_client = 0;
    char buffer[16384];
    while (server >= 0 && !stop_.load()) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 100) <= 0) continue;
      if ((p[0].revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0 || ::write(server, buffer, static_cast<std::size_t>(n)) != n) break;
      }
      if ((p[1].revents & (POLLIN | POLLHUP)) != 0) {
        const std::size_t room = limit_ - to_client;
        const ssize_t n = ::read(server, buffer, std::min(sizeof buffer, room));
        if (n <= 0 || ::write(client, buffer, static_cast<std::size_t>(n)) != n) break;
        to_client += static_cast<std::size_t>(n);
        if (to_client >= limit_) {
          cut_.store(true);
          break;
        }
      }
    }
    if (server >= 0) ::close(server);
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
  }

  std::size_t limit_;
  int listener_ = -1;
  int port_ = 0;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
};

class LostConnection : public odbc_test {
 protected:
  void connect(const std::string& port = fixture_env::port()) {
    std::string cs = "DRIVER={" + fixture_env::driver() + "};SERVER=" + fixture_env::host() + ";PORT=" + port +
                     ";DATABASE=" + fixture_env::database() + ";UID=" + fixture_role::trust().user + ";";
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
  // Ends the server process `pid` from a connection of its own, once `ready` (a condition on
  // pg_stat_activity for that process) holds.
  void terminate_when(const std::string& pid, const std::string& ready) {
    SQLHDBC killer = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &killer), SQL_SUCCESS);
    std::string cs = fixture_connection_string(fixture_role::trust());
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(killer, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    SQLHSTMT k = SQL_NULL_HANDLE;
    SQLAllocHandle(SQL_HANDLE_STMT, killer, &k);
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
    SQLFreeHandle(SQL_HANDLE_STMT, k);
    SQLDisconnect(killer);
    SQLFreeHandle(SQL_HANDLE_DBC, killer);
  }

  SQLHSTMT stmt = SQL_NULL_HANDLE;
};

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
  cutting_proxy proxy(60000);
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
}

TEST_F(LostConnection, RowsSetAsideForAnotherStatementStillEndInTheError) {
  cutting_proxy proxy(60000);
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
