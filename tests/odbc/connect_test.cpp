// Connecting through the driver manager with every authentication method, with and without
// TLS, and the failures a connect can meet.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "odbc_fixture.h"

namespace {

// A record matches on an exact SQLSTATE and a substring of its message. With the default empty
// text_part, find returns 0, so any record with the state matches.
bool has_state(const std::vector<diag_entry>& diags, const std::string& state,
               const std::string& text_part = "") {
  return std::any_of(diags.begin(), diags.end(), [&](const diag_entry& d) {
    return d.sqlstate == state && d.message.find(text_part) != std::string::npos;
  });
}

// tls() puts Encrypt=1 and the fixture CA before extra. disconnect() asserts success and clears
// connected, so the next connect in a loop starts unconnected.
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

// Each method connects and disconnects in turn on the same dbc.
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

// The TLS-only role can connect only here, because every connection in this test carries Encrypt=1
// and the CA.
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

// A certificate authority that signed nothing the fixture uses.
constexpr const char* unrelated_ca =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBojCCAUegAwIBAgIUId586Z0xfMhdbyVxccZ8YdBsn6MwCgYIKoZIzj0EAwIw\n"
    "JTEjMCEGA1UEAwwaQ29ycmltYXIgdW5yZWxhdGVkIHRlc3QgQ0EwIBcNMjYxMjEz\n"
    "MTIwNTM0WhgPMjEyNjExMTkxMjA1MzRaMCUxIzAhBgNVBAMMGkNvcnJpbWFyIHVu\n"
    "cmVsYXRlZCB0ZXN0IENBMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEF2VfsMIy\n"
    "lsseKjbC+b2I+gj3ud8yEN4EOa25IMn579NRyeZet2Rz4DeBC3T2wMF7OSyKNxYf\n"
    "X5W8ZQGMlKvaiKNTMFEwHQYDVR0OBBYEFJaDh1R42JsMYgPxH9itm1rmVq8/MB8G\n"
    "A1UdIwQYMBaAFJaDh1R42JsMYgPxH9itm1rmVq8/MA8GA1UdEwEB/wQFMAMBAf8w\n"
    "CgYIKoZIzj0EAwIDSQAwRgIhAI1WhSg+GIruMI5mARVo9BDGAqAjdXaOXIoX5let\n"
    "UK2BAiEAyZXUWwDBGyk2IPp/6UFFX6leBwLVGtlbtVyWcl/LuVc=\n"
    "-----END CERTIFICATE-----\n";

// Applications often show only the first diagnostic record of a failed connect: it carries the
// cause, and the general summary comes last. (The driver manager orders the records by
// SQLSTATE, highest first, so the summary is an 08001 record, which ranks below every cause.)
TEST_F(Connect, TheFirstRecordOfAFailedConnectSaysWhy) {
  // The pid in the file name keeps concurrent runs from sharing the file.
  const std::string wrong_ca = (std::filesystem::temp_directory_path() /
                                ("corrimar-unrelated-ca-" + std::to_string(::getpid()) + ".pem")).string();
  // The temporary stream is destroyed at the end of this statement. This flushes and closes the
  // file before any connect reads it.
  std::ofstream(wrong_ca) << unrelated_ca;
  // The user stays valid and only the password is wrong, so the cause comes from the server as
  // 28P01.
  fixture_role wrong_password = fixture_role::scram();
  wrong_password.password += "-wrong";
  const std::string driver = "DRIVER={" + fixture_env::driver() + "};";
  const struct {
    const char* name;
    std::string in;
    std::string state, text;  // of the first record
  } cases[] = {
      {"wrong password", fixture_connection_string(wrong_password), "28000",
       "FATAL(28P01): password authentication failed for user \"" + wrong_password.user + "\""},
      {"TLS-only role without TLS", fixture_connection_string(fixture_role::scram_tls()), "28000",
       "pg_hba.conf rejects connection"},
      {"closed port", driver + "SERVER=127.0.0.1;PORT=1;DATABASE=x;UID=u;", "08001",
       "could not connect to 127.0.0.1:1: Connection refused"},
      {"unknown host", driver + "SERVER=no-such-host.invalid;DATABASE=x;UID=u;", "08001",
       "could not resolve host 'no-such-host.invalid'"},
      // Without a CA the system's store is used, which does not know the fixture's CA.
      {"TLS without the CA", fixture_connection_string(fixture_role::scram_tls(), "Encrypt=1;"), "08001",
       "certificate verify failed: unable to get local issuer certificate"},
      {"TLS with another CA",
       fixture_connection_string(fixture_role::scram_tls(), "Encrypt=1;CertificateRoot=" + wrong_ca + ";"), "08001",
       "certificate verify failed: unable to get local issuer certificate"},
      {"unknown database",
       driver + "SERVER=" + fixture_env::host() + ";PORT=" + fixture_env::port() +
           ";DATABASE=no_such_database;UID=" + fixture_role::trust().user + ";",
       "3D000", "FATAL(3D000): database \"no_such_database\" does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(driver_connect(c.in), SQL_ERROR);
    const auto records = all_diags(SQL_HANDLE_DBC, dbc);
    // A failed connect must produce at least the cause and the 08001 summary. The cause comes
    // first and the summary last.
    ASSERT_GE(records.size(), 2u) << dbc_diags();
    EXPECT_EQ(records.front().sqlstate, c.state) << dbc_diags();
    EXPECT_NE(records.front().message.find(c.text), std::string::npos) << dbc_diags();
    EXPECT_EQ(records.back().sqlstate, "08001") << dbc_diags();
    EXPECT_NE(records.back().message.find("Connection to postgres server failed."), std::string::npos);
  }
  std::filesystem::remove(wrong_ca);
  // The handle connects again after any of these.
  EXPECT_EQ(driver_connect(fixture_connection_string(fixture_role::scram())), SQL_SUCCESS) << dbc_diags();
  disconnect();
}

// A connect refused for a setting says in its first record which key to give or change.
TEST_F(Connect, RefusedSettingsNameTheirKeys) {
  const std::string driver = "DRIVER={" + fixture_env::driver() + "};";
  const std::string server = "SERVER=" + fixture_env::host() + ";PORT=" + fixture_env::port() + ";";
  const std::string user = "UID=" + fixture_role::trust().user + ";";
  // This path is never created, so the connect meets a missing file rather than a wrong CA.
  const std::string missing_ca = ::testing::TempDir() + "corrimar-no-such-ca-" + std::to_string(getpid()) + ".pem";
  const struct {
    const char* name;
    std::string in;
    std::string state;
    // Every text must appear in the first record, not spread over several records.
    std::vector<std::string> texts;  // each in the first record
  } cases[] = {
      {"a port that is not a number", driver + "SERVER=" + fixture_env::host() + ";PORT=" + fixture_env::port() +
           "x;DATABASE=" + fixture_env::database() + ";" + user,
       "HY000", {"invalid port number '" + fixture_env::port() + "x'", "Port", "1 to 65535"}},
      {"no database", driver + server + user, "HY000", {"database name not supplied", "DATABASE", "Database"}},
      {"no user", driver + server + "DATABASE=" + fixture_env::database() + ";", "HY000",
       {"user name not supplied", "UID", "User"}},
      {"TLS without a CertificateRoot", fixture_connection_string(fixture_role::scram_tls(), "Encrypt=1;"), "08001",
       {"certificate verify failed", "CertificateRoot", "TrustServerCertificate=yes"}},
      {"a CertificateRoot that does not exist",
       fixture_connection_string(fixture_role::scram_tls(), "Encrypt=1;CertificateRoot=" + missing_ca + ";"), "08001",
       {"'" + missing_ca + "'", "No such file or directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SQLRETURN rc = driver_connect(c.in);
    EXPECT_EQ(rc, SQL_ERROR);
    // If a case unexpectedly connects, the handle is disconnected so the later cases start
    // unconnected. The record checks are skipped because there is no failure to inspect.
    if (SQL_SUCCEEDED(rc)) {
      disconnect();
      continue;
    }
    const auto records = all_diags(SQL_HANDLE_DBC, dbc);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().sqlstate, c.state) << dbc_diags();
    for (const std::string& text : c.texts)
      EXPECT_NE(records.front().message.find(text), std::string::npos) << text << " in " << dbc_diags();
  }
}

// Without a CertificateRoot, the server's certificate fails verification, as in the other tests.
// TrustServerCertificate=1 skips that verification, so the TLS-only role connects.
TEST_F(Connect, ServerCertificateMustBeTrusted) {
  // Trusting the server certificate accepts the one the system's store cannot verify.
  EXPECT_EQ(driver_connect(fixture_connection_string(fixture_role::scram_tls(),
                                                     "Encrypt=1;TrustServerCertificate=1;")),
            SQL_SUCCESS)
      << dbc_diags();
  disconnect();
}

TEST_F(Connect, MissingDatabaseNameIsRefusedBeforeConnecting) {
  EXPECT_EQ(driver_connect("DRIVER={" + fixture_env::driver() + "};SERVER=" + fixture_env::host() + ";PORT=" +
                           fixture_env::port() + ";UID=" + fixture_role::trust().user + ";"),
            SQL_ERROR);
  // has_state accepts a matching record in any position, unlike the first-record checks above.
  EXPECT_TRUE(has_state(all_diags(SQL_HANDLE_DBC, dbc), "HY000",
                        "database name not supplied, required to connect to postgres"))
      << dbc_diags();
}

TEST_F(Connect, DisconnectedHandleCanBeReused) {
  // The handle has never connected yet, so the driver manager refuses this call. The loop then
  // shows that three full connect and disconnect cycles work on the same handle.
  EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);  // the driver manager refuses: not connected
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::md5())), SQL_SUCCESS) << dbc_diags();
    disconnect();
  }
}

}  // namespace
