// Connections over the fixture server's Unix-domain socket: named by its directory or by the
// socket file, with every authentication method the server asks for there, and the failures a
// wrong path or a request for TLS meet.
#include <chrono>
#include <string>

#include "odbc_fixture.h"

namespace {

class unix_socket_test : public odbc_test {
 protected:
  // A connection string that names the socket (and no server unless `extra` adds one).
  static std::string over_socket(const fixture_role& role, const std::string& socket, const std::string& extra = "") {
    std::string s = "DRIVER={" + fixture_env::driver() + "};SOCKET=" + socket + ";PORT=" + fixture_env::port() +
                    ";DATABASE=" + fixture_env::database() + ";UID=" + role.user + ";";
    if (!role.password.empty()) s += "PWD={" + role.password + "};";
    return s + extra;
  }
  static std::string socket_file() { return fixture_env::socket_dir() + "/.s.PGSQL." + fixture_env::port(); }

  // What the server says of the session's client address: "local" for a Unix-domain socket.
  std::string client_address() {
    SQLHSTMT s = new_stmt();
    char text[64] = {0};
    SQLLEN ind = 0;
    EXPECT_EQ(exec(s, "SELECT coalesce(inet_client_addr()::text, 'local') || ' ' || current_user"), SQL_SUCCESS)
        << diags(s);
    EXPECT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return text;
  }
  std::string server_name() {
    char name[512] = {0};
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetInfo(dbc, SQL_SERVER_NAME, name, sizeof name, &len), SQL_SUCCESS);
    return name;
  }
  void disconnect() {
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << dbc_diags();
    connected = false;
  }
  std::vector<diag_entry> refused(const std::string& in) {
    EXPECT_EQ(driver_connect(in), SQL_ERROR);
    return all_diags(SQL_HANDLE_DBC, dbc);
  }
};

TEST_F(unix_socket_test, every_authentication_method_works_over_the_socket) {
  for (const auto& role : {fixture_role::trust(), fixture_role::cleartext(), fixture_role::md5(), fixture_role::scram()}) {
    SCOPED_TRACE(role.user);
    ASSERT_EQ(driver_connect(over_socket(role, fixture_env::socket_dir())), SQL_SUCCESS) << dbc_diags();
    EXPECT_EQ(client_address(), "local " + role.user);
    disconnect();
  }
  // The password roles are asked for their passwords there too.
  fixture_role wrong = fixture_role::scram();
  wrong.password += "-wrong";
  const auto records = refused(over_socket(wrong, fixture_env::socket_dir()));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().sqlstate, "28000") << dbc_diags();
}

TEST_F(unix_socket_test, the_socket_is_named_by_its_directory_or_its_file_and_wins_over_server) {
  const struct {
    const char* name;
    std::string in;
  } cases[] = {
      {"directory", over_socket(fixture_role::md5(), fixture_env::socket_dir())},
      {"directory with a trailing slash", over_socket(fixture_role::md5(), fixture_env::socket_dir() + "/")},
      {"socket file", over_socket(fixture_role::md5(), socket_file())},
      {"socket and an unreachable server",
       over_socket(fixture_role::md5(), fixture_env::socket_dir(), "SERVER=no-such-host.invalid;")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(driver_connect(c.in), SQL_SUCCESS) << dbc_diags();
    EXPECT_EQ(client_address(), "local " + fixture_role::md5().user);
    // The server name of a local connection is its socket directory.
    EXPECT_EQ(server_name(), fixture_env::socket_dir());
    disconnect();
  }
}

TEST_F(unix_socket_test, a_wrong_socket_path_or_a_request_for_tls_is_refused_with_the_reason) {
  const std::string missing_file = fixture_env::socket_dir() + "/.s.PGSQL.1";
  const struct {
    const char* name;
    std::string in;
    std::string text;  // of the first record, 08001
  } cases[] = {
      {"missing directory", over_socket(fixture_role::trust(), "/nonexistent/corrimar-sockets"),
       "could not connect to Unix-domain socket '/nonexistent/corrimar-sockets': No such file or directory"},
      {"directory without the port's socket",
       over_socket(fixture_role::trust(), fixture_env::socket_dir(), "PORT=1;"),
       "could not connect to Unix-domain socket '" + missing_file + "': No such file or directory"},
      {"TLS asked for", over_socket(fixture_role::trust(), fixture_env::socket_dir(), "Encrypt=1;"),
       "the server offers no TLS on the Unix-domain socket '" + socket_file() + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto records = refused(c.in);
    ASSERT_GE(records.size(), 2u) << dbc_diags();
    EXPECT_EQ(records.front().sqlstate, "08001") << dbc_diags();
    EXPECT_NE(records.front().message.find(c.text), std::string::npos) << dbc_diags();
  }
}

TEST_F(unix_socket_test, a_query_timeout_cancels_over_the_socket) {
  // The cancel request travels on a connection of its own, along the same socket.
  ASSERT_EQ(driver_connect(over_socket(fixture_role::trust(), fixture_env::socket_dir())), SQL_SUCCESS) << dbc_diags();
  SQLHSTMT s = new_stmt();
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exec(s, "SELECT pg_sleep(10)"), SQL_ERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const auto records = all_diags(SQL_HANDLE_STMT, s);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().sqlstate, "HYT00") << diags(s);
  EXPECT_EQ(exec(s, "SELECT 1"), SQL_SUCCESS) << diags(s);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

}  // namespace
