// Connecting through the driver manager with every authentication method, with and without
// TLS, and the failures a connect can meet.
#include <algorithm>

#include "odbc_fixture.h"

namespace {

bool has_state(const std::vector<diag_entry>& diags, const std::string& state,
               const std::string& text_part = "") {
  return std::any_of(diags.begin(), diags.end(), [&](const diag_entry& d) {
    return d.sqlstate == state && d.message.find(text_part) != std::string::npos;
  });
}

class Connect : public odbc_test {
 protected:
  std::string tls(const std::string& extra = "") {
    return "Encrypt=1;CertificateRoot=" + fixture_env::ca() + ";" + extra;
  }
  void disconnect() {
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << dbc_diags();
    connected = false;
  }
};

TEST_F(Connect, EveryAuthenticationMethodWithoutTls) {
  struct case_ {
    const char* name;
    fixture_role role;
  } cases[] = {{"trust", fixture_role::trust()},
               {"cleartext", fixture_role::cleartext()},
               {"md5", fixture_role::md5()},
               {"scram-sha-256", fixture_role::scram()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(driver_connect(fixture_connection_string(c.role)), SQL_SUCCESS) << dbc_diags();
    disconnect();
  }
}

TEST_F(Connect, EveryAuthenticationMethodOverTls) {
  for (const auto& role : {fixture_role::cleartext(), fixture_role::md5(), fixture_role::scram(),
                           fixture_role::scram_tls()}) {
    SCOPED_TRACE(role.user);
    EXPECT_EQ(driver_connect(fixture_connection_string(role, tls())), SQL_SUCCESS) << dbc_diags();
    disconnect();
  }
}

TEST_F(Connect, EncryptSpellingsAllMeanTls) {
  // The TLS-only role proves that TLS was used.
  for (const char* value : {"1", "yes", "true", "on", "YES"}) {
    SCOPED_TRACE(value);
    std::string extra = std::string("Encrypt=") + value + ";CertificateRoot=" + fixture_env::ca() + ";";
    EXPECT_EQ(driver_connect(fixture_connection_string(fixture_role::scram_tls(), extra)), SQL_SUCCESS)
        << dbc_diags();
    disconnect();
  }
}

TEST_F(Connect, TlsOnlyRoleIsRefusedWithoutTls) {
  EXPECT_EQ(driver_connect(fixture_connection_string(fixture_role::scram_tls())), SQL_ERROR);
  auto diags = all_diags(SQL_HANDLE_DBC, dbc);
  EXPECT_TRUE(has_state(diags, "28000", "pg_hba.conf")) << dbc_diags();
  EXPECT_TRUE(has_state(diags, "HY000", "Connection to postgres server failed.")) << dbc_diags();
}

TEST_F(Connect, ServerCertificateMustBeTrusted) {
  // Without a CA the system's store is used, which does not know the fixture's CA.
  EXPECT_EQ(driver_connect(fixture_connection_string(fixture_role::scram_tls(), "Encrypt=1;")), SQL_ERROR);
  EXPECT_TRUE(has_state(all_diags(SQL_HANDLE_DBC, dbc), "08001", "SSL Provider: unable to get local issuer certificate"))
      << dbc_diags();
  // Trusting the server certificate accepts it.
  EXPECT_EQ(driver_connect(fixture_connection_string(fixture_role::scram_tls(),
                                                     "Encrypt=1;TrustServerCertificate=1;")),
            SQL_SUCCESS)
      << dbc_diags();
  disconnect();
}

TEST_F(Connect, WrongPasswordReportsTheServersText) {
  fixture_role role = fixture_role::scram();
  role.password += "-wrong";
  EXPECT_EQ(driver_connect(fixture_connection_string(role)), SQL_ERROR);
  auto diags = all_diags(SQL_HANDLE_DBC, dbc);
  EXPECT_TRUE(has_state(diags, "28000", "FATAL(28P01): password authentication failed")) << dbc_diags();
  EXPECT_TRUE(has_state(diags, "HY000", "Connection to postgres server failed.")) << dbc_diags();
  // The handle can connect again.
  EXPECT_EQ(driver_connect(fixture_connection_string(fixture_role::scram())), SQL_SUCCESS) << dbc_diags();
  disconnect();
}

TEST_F(Connect, UnreachableServersAndMissingDatabase) {
  struct case_ {
    std::string in;
    std::string state, text;
  } cases[] = {
      {"DRIVER={" + fixture_env::driver() + "};SERVER=no-such-host.invalid;DATABASE=x;UID=u;", "08001",
       "no-such-host.invalid"},
      {"DRIVER={" + fixture_env::driver() + "};SERVER=127.0.0.1;PORT=1;DATABASE=x;UID=u;", "08001",
       "refused"},
      {"DRIVER={" + fixture_env::driver() + "};SERVER=" + fixture_env::host() + ";PORT=" +
           fixture_env::port() + ";DATABASE=no_such_database;UID=" + fixture_role::trust().user + ";",
       "3D000", "does not exist"},
      {"DRIVER={" + fixture_env::driver() + "};SERVER=" + fixture_env::host() + ";PORT=" +
           fixture_env::port() + ";UID=" + fixture_role::trust().user + ";",
       "HY000", "database name not supplied, required to connect to postgres"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(driver_connect(c.in), SQL_ERROR);
    EXPECT_TRUE(has_state(all_diags(SQL_HANDLE_DBC, dbc), c.state, c.text)) << dbc_diags();
  }
}

TEST_F(Connect, DisconnectedHandleCanBeReused) {
  EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);  // the driver manager refuses: not connected
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::md5())), SQL_SUCCESS) << dbc_diags();
    disconnect();
  }
}

}  // namespace
