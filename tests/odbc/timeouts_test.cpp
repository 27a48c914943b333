// Timeouts through the driver manager: a statement that runs longer than its query timeout is
// cancelled and reported with HYT00, and the connection goes on working; a connect to a server
// that never answers ends at the login timeout with HYT00; a query may run longer than the
// connection timeout, which bounds the other requests: one that stalls for longer breaks the
// connection with HYT01. TCP keepalive is on unless switched off.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "loopback_peers.h"
#include "odbc_fixture.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

SQLPOINTER number(SQLULEN n) { return reinterpret_cast<SQLPOINTER>(n); }

class timeouts_test : public connected_test {};

TEST_F(timeouts_test, a_statement_longer_than_its_query_timeout_is_cancelled) {
  for (const bool with_parameter : {false, true}) {
    SCOPED_TRACE(with_parameter ? "with a parameter" : "plain");
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    double seconds = 5;
    if (with_parameter) {
      ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &seconds, 0, nullptr),
                SQL_SUCCESS);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exec(stmt, with_parameter ? "SELECT pg_sleep(?)" : "SELECT pg_sleep(5)"), SQL_ERROR);
    const auto took = std::chrono::steady_clock::now() - start;
    // The sleep would take 5 s; the cancel ends it soon after the timeout's second.
    EXPECT_LT(took, std::chrono::milliseconds(4000));
    const auto records = all_diags(SQL_HANDLE_STMT, stmt);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].sqlstate, "HYT00") << diags(stmt);
    EXPECT_NE(records[0].message.find("Timeout expired: query timeout of 1 second passed"), std::string::npos)
        << diags(stmt);
    EXPECT_EQ(records[0].message.find("seconds"), std::string::npos) << diags(stmt);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    // The connection goes on; a statement within the timeout is untouched.
    ASSERT_EQ(exec(stmt, "SELECT 42"), SQL_SUCCESS) << diags(stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLINTEGER value = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 42);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

class login_timeout_test : public odbc_test {};

TEST_F(login_timeout_test, a_server_that_never_answers_ends_the_connect_at_the_login_timeout) {
  enum class peer { full_backlog, never_accepts, accepts_silently, agrees_to_tls_then_silent };
  const std::string tls = "Encrypt=1;CertificateRoot=" + fixture_env::ca() + ";";
  const struct {
    const char* name;
    peer kind;
    bool by_attribute;  // SQL_ATTR_LOGIN_TIMEOUT, else the LogonTimeout keyword
    std::string extra;
    const char* waited_for;
  } cases[] = {
      {"connect unanswered", peer::full_backlog, true, "", "timed out connecting to 127.0.0.1:"},
      {"listening, never accepting", peer::never_accepts, true, "", "startup and authentication"},
      {"accepting, never writing", peer::accepts_silently, false, "LogonTimeout=2;", "startup and authentication"},
      {"TLS request unanswered", peer::accepts_silently, true, tls, "the answer to the TLS request"},
      {"TLS handshake unanswered", peer::agrees_to_tls_then_silent, false, tls + "LogonTimeout=2;",
       "the TLS handshake"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<loopback_listener> listener;
    std::optional<silent_server> server;
    int port = 0;
    if (c.kind == peer::full_backlog || c.kind == peer::never_accepts) {
      port = listener.emplace(c.kind == peer::full_backlog ? 0 : 1).port();
      if (c.kind == peer::full_backlog) listener->fill_backlog();
    } else {
      port = server.emplace(c.kind == peer::agrees_to_tls_then_silent).port();
    }
    ASSERT_GT(port, 0);
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, number(c.by_attribute ? 2 : 0), 0), SQL_SUCCESS);
    const std::string in = "DRIVER={" + fixture_env::driver() + "};SERVER=127.0.0.1;PORT=" + std::to_string(port) +
                           ";DATABASE=" + fixture_env::database() + ";UID=" + fixture_role::trust().user + ";" +
                           c.extra;
    const auto start = steady_clock::now();
    EXPECT_EQ(driver_connect(in), SQL_ERROR);
    const auto took = steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(1500));
    EXPECT_LT(took, milliseconds(6000));
    const auto records = all_diags(SQL_HANDLE_DBC, dbc);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().sqlstate, "HYT00") << dbc_diags();
    EXPECT_NE(records.front().message.find("Timeout expired"), std::string::npos) << dbc_diags();
    EXPECT_NE(records.front().message.find(c.waited_for), std::string::npos) << dbc_diags();
    EXPECT_EQ(records.back().sqlstate, "08001") << dbc_diags();
    EXPECT_NE(records.back().message.find("Connection to postgres server failed."), std::string::npos);
  }
}

class connection_timeout_test : public odbc_test {
 protected:
  std::string through(int port, const std::string& extra = "") {
    return "DRIVER={" + fixture_env::driver() + "};SERVER=" + fixture_env::host() + ";PORT=" + std::to_string(port) +
           ";DATABASE=" + fixture_env::database() + ";UID=" + fixture_role::trust().user + ";" + extra;
  }
};

TEST_F(connection_timeout_test, a_request_that_stalls_past_the_connection_timeout_breaks_the_connection) {
  for (const bool by_attribute : {false, true}) {
    SCOPED_TRACE(by_attribute ? "SQL_ATTR_CONNECTION_TIMEOUT" : "ConnectionTimeout keyword");
    loopback_proxy proxy;
    ASSERT_GT(proxy.port(), 0);
    ASSERT_EQ(driver_connect(through(proxy.port(), by_attribute ? "" : "ConnectionTimeout=2;")), SQL_SUCCESS)
        << dbc_diags();
    // Set on a connected connection, the attribute holds from the next wait on.
    if (by_attribute) {
      ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, number(2), 0), SQL_SUCCESS);
    }
    SQLUINTEGER seconds = 0;
    ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, &seconds, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(seconds, 2u);
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, number(SQL_AUTOCOMMIT_OFF), 0), SQL_SUCCESS);
    SQLHSTMT s = new_stmt();
    ASSERT_EQ(exec(s, "SELECT 1"), SQL_SUCCESS) << diags(s);
    ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);

    // Ending the transaction is no query: the connection timeout bounds it.
    proxy.stall();
    const auto start = steady_clock::now();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_ERROR);
    const auto took = steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(1500));
    EXPECT_LT(took, milliseconds(6000));
    auto records = all_diags(SQL_HANDLE_DBC, dbc);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().sqlstate, "HYT01") << dbc_diags();
    EXPECT_NE(records.front().message.find("Connection timeout expired"), std::string::npos) << dbc_diags();

    // The connection is broken from then on.
    EXPECT_EQ(exec(s, "SELECT 3"), SQL_ERROR);
    records = all_diags(SQL_HANDLE_STMT, s);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().sqlstate, "08S01") << diags(s);
    SQLUINTEGER dead = SQL_CD_FALSE;
    EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_TRUE));
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << dbc_diags();
    connected = false;
    SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, number(0), 0);
  }
}

TEST_F(connection_timeout_test, a_query_may_run_longer_than_the_connection_timeout) {
  // pyodbc's connection.timeout sets the attribute: a slow query must not cost the connection.
  ASSERT_EQ(driver_connect(through(std::stoi(fixture_env::port()))), SQL_SUCCESS) << dbc_diags();
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, number(1), 0), SQL_SUCCESS);
  SQLHSTMT s = new_stmt();
  EXPECT_EQ(exec(s, "SELECT pg_sleep(2)"), SQL_SUCCESS) << diags(s);
  EXPECT_EQ(SQLFetch(s), SQL_SUCCESS) << diags(s);
  SQLFreeStmt(s, SQL_CLOSE);
  EXPECT_EQ(exec(s, "SELECT 1"), SQL_SUCCESS) << diags(s);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_F(connection_timeout_test, a_statement_under_a_query_timeout_waits_for_that_timeout_instead) {
  // The query timeout bounds the execution; the shorter connection timeout does not cut it.
  ASSERT_EQ(driver_connect(through(std::stoi(fixture_env::port()), "ConnectionTimeout=1;")), SQL_SUCCESS)
      << dbc_diags();
  SQLHSTMT s = new_stmt();
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, number(5), 0), SQL_SUCCESS);
  EXPECT_EQ(exec(s, "SELECT pg_sleep(2)"), SQL_SUCCESS) << diags(s);
  SQLFreeStmt(s, SQL_CLOSE);
  EXPECT_EQ(exec(s, "SELECT 1"), SQL_SUCCESS) << diags(s);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// The driver's own socket, found among the process's descriptors by the port of its peer.
int socket_to_port(int port) {
  int found = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port)
      found = fd;
  }
  return found;
}

int option(int fd, int level, int name) {
  int value = -1;
  socklen_t size = sizeof value;
  EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0);
  return value;
}

class keepalive_test : public connection_timeout_test {};

TEST_F(keepalive_test, is_on_unless_switched_off) {
  for (const bool off : {false, true}) {
    SCOPED_TRACE(off ? "SOKEEPALIVE=0" : "by default");
    loopback_proxy proxy;
    ASSERT_GT(proxy.port(), 0);
    ASSERT_EQ(driver_connect(through(proxy.port(), off ? "SOKEEPALIVE=0;" : "")), SQL_SUCCESS) << dbc_diags();
    const int fd = socket_to_port(proxy.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(option(fd, SOL_SOCKET, SO_KEEPALIVE), off ? 0 : 1);
    if (!off) {
      // A peer that is gone is found after 60 s of silence and six probes 10 s apart.
      EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPIDLE), 60);
      EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 10);
      EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPCNT), 6);
      EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 120000);
    }
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << dbc_diags();
    connected = false;
  }
}

}  // namespace
