// Test support for tests that go through the unixODBC driver manager to the fixture server.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>
#include <string>
#include <vector>

// The fixture server's facts, from the environment that scripts/test sets.
struct fixture_env {
  static std::string get(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
  }
  static bool available() { return !get("CORRIMAR_TEST_PORT").empty() && !driver().empty(); }
  static std::string host() { return get("CORRIMAR_TEST_HOST"); }
  static std::string port() { return get("CORRIMAR_TEST_PORT"); }
  static std::string database() { return get("CORRIMAR_TEST_DB"); }
  static std::string ca() { return get("CORRIMAR_TEST_CA"); }
  // The directory of the server's Unix-domain socket.
  static std::string socket_dir() { return get("CORRIMAR_TEST_SOCKET_DIR"); }
  static std::string dsn() { return get("CORRIMAR_TEST_DSN"); }
  // Path of the driver library under test (registered by path, no odbcinst.ini needed).
  static std::string driver() { return get("CORRIMAR_ASAN_DRIVER"); }
};

// One role of the fixture: user name and password.
struct fixture_role {
  std::string user, password;
  static fixture_role trust() { return {fixture_env::get("CORRIMAR_TEST_USER_TRUST"), ""}; }
  static fixture_role cleartext() {
    return {fixture_env::get("CORRIMAR_TEST_USER_PASSWORD"), fixture_env::get("CORRIMAR_TEST_PWD_PASSWORD")};
  }
  static fixture_role md5() {
    return {fixture_env::get("CORRIMAR_TEST_USER_MD5"), fixture_env::get("CORRIMAR_TEST_PWD_MD5")};
  }
  static fixture_role scram() {
    return {fixture_env::get("CORRIMAR_TEST_USER_SCRAM"), fixture_env::get("CORRIMAR_TEST_PWD_SCRAM")};
  }
  static fixture_role scram_tls() {
    return {fixture_env::get("CORRIMAR_TEST_USER_SCRAM_TLS"),
            fixture_env::get("CORRIMAR_TEST_PWD_SCRAM_TLS")};
  }
};

// A connection string for the fixture with the driver given by path; `extra` is appended.
inline std::string fixture_connection_string(const fixture_role& role, const std::string& extra = "") {
  std::string s = "DRIVER={" + fixture_env::driver() + "};SERVER=" + fixture_env::host() +
                  ";PORT=" + fixture_env::port() + ";DATABASE=" + fixture_env::database() +
                  ";UID=" + role.user + ";";
  if (!role.password.empty()) s += "PWD={" + role.password + "};";
  return s + extra;
}

struct diag_entry {
  std::string sqlstate;
  SQLINTEGER native = 0;
  std::string message;
};

inline std::vector<diag_entry> all_diags(SQLSMALLINT type, SQLHANDLE h) {
  std::vector<diag_entry> out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {0};
    SQLCHAR text[2048] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len);
    if (!SQL_SUCCEEDED(rc)) break;
    out.push_back({reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text)});
  }
  return out;
}

inline std::string diag_summary(SQLSMALLINT type, SQLHANDLE h) {
  std::string s;
  for (const auto& d : all_diags(type, h)) s += "[" + d.sqlstate + "] " + d.message + "\n";
  return s;
}

// An environment (ODBC 3) and a connection handle through the driver manager.
class odbc_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fixture_env::available()) GTEST_SKIP() << "no fixture server (run scripts/test)";
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  }
  void TearDown() override {
    if (dbc != SQL_NULL_HANDLE) {
      if (connected) SQLDisconnect(dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  // SQLDriverConnect with the given string; returns the SQLRETURN.
  SQLRETURN driver_connect(const std::string& in, std::string* out = nullptr,
                           SQLSMALLINT out_size = 1024, SQLSMALLINT* out_len = nullptr) {
    std::vector<SQLCHAR> buffer(static_cast<std::size_t>(out_size > 0 ? out_size : 1));
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in.c_str())),
                                    SQL_NTS, out != nullptr ? buffer.data() : nullptr, out_size, &len,
                                    SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(rc)) connected = true;
    if (out != nullptr && SQL_SUCCEEDED(rc)) *out = reinterpret_cast<char*>(buffer.data());
    if (out_len != nullptr) *out_len = len;
    return rc;
  }
  std::string dbc_diags() { return diag_summary(SQL_HANDLE_DBC, dbc); }
  // A statement handle on the connection.
  SQLHSTMT new_stmt() {
    SQLHSTMT s = SQL_NULL_HANDLE;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
    return s;
  }
  static SQLCHAR* sql(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
  }
  SQLRETURN exec(SQLHSTMT s, const std::string& text) { return SQLExecDirect(s, sql(text), SQL_NTS); }
  std::string diags(SQLHSTMT s) { return diag_summary(SQL_HANDLE_STMT, s); }

  SQLHENV env = SQL_NULL_HANDLE;
  SQLHDBC dbc = SQL_NULL_HANDLE;
  bool connected = false;
};

// Connected as the trust role (no TLS), with one statement handle ready.
class connected_test : public odbc_test {
 protected:
  void SetUp() override {
    odbc_test::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust())), SQL_SUCCESS) << dbc_diags();
    stmt = new_stmt();
  }
  SQLHSTMT stmt = SQL_NULL_HANDLE;
};
