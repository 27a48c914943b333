// The connect entry points through the driver manager: the output connection string and its
// truncation, the refusals without a server, braced passwords, Encrypt spellings, the wide
// form, SQLConnect with the test data source, and that passwords stay out of the log.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "odbc_fixture.h"

namespace {

// Each byte becomes one SQLWCHAR unit, so this holds only for ASCII text such as connection
// strings and data source names. The trailing zero lets callers pass SQL_NTS.
std::vector<SQLWCHAR> wide(const std::string& ascii) {
  std::vector<SQLWCHAR> w(ascii.begin(), ascii.end());
  w.push_back(0);
  return w;
}

// Keeps the low byte of each unit up to the first zero unit, so the buffer must be terminated. The
// tests compare the result only with ASCII strings built by expected_output.
std::string narrow(const SQLWCHAR* w) {
  std::string s;
  for (; *w != 0; ++w) s.push_back(static_cast<char>(*w));
  return s;
}

// What the driver reports for a connection made with fixture_connection_string(role).
std::string expected_output(const fixture_role& role) {
  // The driver's output lists keys in this fixed order. PWD appears only for a role with a
  // non-empty password, and PORT only when the port is not 5432. For example, a role with an empty
  // password on port 5432 yields "DRIVER={...};UID=u;SERVER=h;DATABASE=d;" with nothing after
  // DATABASE.
  std::string s = "DRIVER={Tarnwell Corrimar};UID=" + role.user + ";";
  if (!role.password.empty()) s += "PWD=" + role.password + ";";
  s += "SERVER=" + fixture_env::host() + ";DATABASE=" + fixture_env::database() + ";";
  if (fixture_env::port() != "5432") s += "PORT=" + fixture_env::port() + ";";
  return s;
}

// If the file cannot be opened, nothing is inserted and the result is empty. In
// PasswordsStayOutOfTheLog that makes the "Password found" expectation fail, instead of the
// password check passing on a missing log.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using ConnectSettings = odbc_test;

// driver_connect is given 1024 as the buffer length. The reported length must equal the number of
// characters actually returned, because the whole string fits.
TEST_F(ConnectSettings, OutputConnectionString) {
  const fixture_role role = fixture_role::trust();
  std::string out;
  SQLSMALLINT len = 0;
  ASSERT_EQ(driver_connect(fixture_connection_string(role), &out, 1024, &len), SQL_SUCCESS)
      << dbc_diags();
  EXPECT_EQ(out, expected_output(role));
  EXPECT_EQ(len, static_cast<SQLSMALLINT>(out.size()));
}

TEST_F(ConnectSettings, OutputConnectionStringCutToTheBuffer) {
  const fixture_role role = fixture_role::trust();
  const std::string full = expected_output(role);
  // The buffer is filled with '#' so that any byte the driver leaves unwritten shows up. A 10-byte
  // buffer should receive 9 characters and a terminator, so comparing with full.substr(0, 9)
  // checks both.
  SQLCHAR buffer[10];
  std::memset(buffer, '#', sizeof buffer);
  SQLSMALLINT len = 0;
  const std::string in = fixture_connection_string(role);
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in.c_str())),
                                  SQL_NTS, buffer, sizeof buffer, &len, SQL_DRIVER_NOPROMPT);
  ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO) << dbc_diags();
  // SQLDriverConnect was called directly rather than through driver_connect, so the connected
  // state is recorded by hand. It is still connected, because SQL_SUCCESS_WITH_INFO is a success.
  connected = true;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), full.substr(0, 9));
  // The length reports the full string, not the truncated one. This is how an application learns
  // how large a buffer to pass next time.
  EXPECT_EQ(len, static_cast<SQLSMALLINT>(full.size()));
  const auto diags = all_diags(SQL_HANDLE_DBC, dbc);
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(diags[0].sqlstate, "01004");
  EXPECT_EQ(diags[0].native, 181);
}

// The string has no SERVER key. Under NOPROMPT this is a plain error. Under COMPLETE the driver
// would have to prompt, and it refuses that instead. Each case expects exactly one record.
TEST_F(ConnectSettings, NoServerIsRefused) {
  const std::string in = "DRIVER={" + fixture_env::driver() + "};DATABASE=" + fixture_env::database() +
                         ";UID=" + fixture_role::trust().user;
  const struct {
    SQLUSMALLINT completion;
    const char* sqlstate;
    SQLINTEGER native;
    const char* text;
  } cases[] = {
      {SQL_DRIVER_NOPROMPT, "HY000", 73, "server name not specified"},
      {SQL_DRIVER_COMPLETE, "IM008", 88, "GUI interface not suported"},
  };
  // A failed connect leaves the handle unconnected, so the same dbc serves the next completion
  // mode.
  for (const auto& c : cases) {
    SQLCHAR out[256] = {0};
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in.c_str())),
                                    SQL_NTS, out, sizeof out, &len, c.completion);
    EXPECT_EQ(rc, SQL_ERROR) << c.sqlstate;
    const auto diags = all_diags(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(diags.size(), 1u) << dbc_diags();
    EXPECT_EQ(diags[0].sqlstate, c.sqlstate);
    EXPECT_EQ(diags[0].native, c.native);
    EXPECT_NE(diags[0].message.find(c.text), std::string::npos) << diags[0].message;
  }
}

// 70000 is above 65535. The refusal quotes the value as given and comes as a single HY000 record.
TEST_F(ConnectSettings, ExplicitPortOutsideTheTcpRange) {
  const std::string in = "DRIVER={" + fixture_env::driver() + "};SERVER=" + fixture_env::host() +
                         ";PORT=70000;DATABASE=" + fixture_env::database() + ";UID=" +
                         fixture_role::trust().user;
  ASSERT_EQ(driver_connect(in), SQL_ERROR);
  const auto diags = all_diags(SQL_HANDLE_DBC, dbc);
  ASSERT_EQ(diags.size(), 1u) << dbc_diags();
  EXPECT_EQ(diags[0].sqlstate, "HY000");
  EXPECT_NE(diags[0].message.find("invalid port number '70000'"), std::string::npos);
}

// fixture_connection_string writes passwords in braces: they are delimiters, not part of it.
TEST_F(ConnectSettings, BracedPasswordIsTheTextInside) {
  // The md5 role needs its password. If the braces were taken as part of the password,
  // authentication would fail and this connect would not return SQL_SUCCESS.
  ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::md5())), SQL_SUCCESS)
      << dbc_diags();
}

TEST_F(ConnectSettings, EveryEncryptSpellingMeansTls) {
  // This role is refused by the server unless the connection uses TLS.
  const fixture_role role = fixture_role::scram_tls();
  // Lower, upper and mixed case spellings are all tried. Each one must reach the TLS-only role.
  for (const char* spelling : {"1", "yes", "TRUE", "on"}) {
    const std::string extra =
        std::string("Encrypt=") + spelling + ";CertificateRoot=" + fixture_env::ca() + ";";
    ASSERT_EQ(driver_connect(fixture_connection_string(role, extra)), SQL_SUCCESS)
        << spelling << "\n" << dbc_diags();
    // Disconnecting before the next spelling lets the same handle connect again. Clearing
    // connected keeps that state in step.
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    connected = false;
  }
}

// In the wide form, every length is counted in SQLWCHAR units: the 1024 passed for out and the len
// that comes back.
TEST_F(ConnectSettings, WideFormCountsUnits) {
  const fixture_role role = fixture_role::trust();
  const std::string full = expected_output(role);
  auto in = wide(fixture_connection_string(role));

  std::vector<SQLWCHAR> out(1024, 0);
  SQLSMALLINT len = 0;
  ASSERT_EQ(SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, out.data(),
                              static_cast<SQLSMALLINT>(out.size()), &len, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS)
      << dbc_diags();
  EXPECT_EQ(narrow(out.data()), full);
  EXPECT_EQ(len, static_cast<SQLSMALLINT>(full.size()));
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

  // The buffer is prefilled with 0xFFFF, not zero, so narrow stops only at a terminator the driver
  // wrote. Ten units give 9 characters plus that zero.
  std::vector<SQLWCHAR> small(10, 0xFFFF);
  len = 0;
  ASSERT_EQ(SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, small.data(),
                              static_cast<SQLSMALLINT>(small.size()), &len, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS_WITH_INFO)
      << dbc_diags();
  connected = true;
  EXPECT_EQ(narrow(small.data()), full.substr(0, 9));
  EXPECT_EQ(len, static_cast<SQLSMALLINT>(full.size()));
  const auto diags = all_diags(SQL_HANDLE_DBC, dbc);
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(diags[0].sqlstate, "01004");
  // The wide truncation carries native code 169, while the narrow form in
  // OutputConnectionStringCutToTheBuffer carries 181.
  EXPECT_EQ(diags[0].native, 169);
}

// With null user and password arguments, SQLConnect takes both from the data source's own
// settings.
TEST_F(ConnectSettings, SQLConnectWithTheTestDataSource) {
  const std::string dsn = fixture_env::dsn();
  if (dsn.empty()) GTEST_SKIP() << "no test data source (run scripts/test)";
  auto* name = reinterpret_cast<SQLCHAR*>(const_cast<char*>(dsn.c_str()));
  ASSERT_EQ(SQLConnect(dbc, name, SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS) << dbc_diags();
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

  // Arguments win over the data source's User and Password.
  std::string wrong = "not-" + fixture_role::scram_tls().password;
  // The "not-" prefix guarantees that this password differs from the one the data source holds. A
  // refusal therefore shows that the argument was used. The handle stays unconnected, so
  // SQLConnectW can reuse it.
  EXPECT_EQ(SQLConnect(dbc, name, SQL_NTS, nullptr, 0,
                       reinterpret_cast<SQLCHAR*>(wrong.data()), SQL_NTS),
            SQL_ERROR);

  auto wide_name = wide(dsn);
  ASSERT_EQ(SQLConnectW(dbc, wide_name.data(), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS)
      << dbc_diags();
  connected = true;
}

// The output connection string repeats a password only when the application's own string gave
// it: the one the data source holds (the test data source has the TLS role's) stays there.
TEST_F(ConnectSettings, OutputConnectionStringRepeatsOnlyTheApplicationsPassword) {
  const std::string dsn = fixture_env::dsn();
  if (dsn.empty()) GTEST_SKIP() << "no test data source (run scripts/test)";
  const fixture_role role = fixture_role::scram_tls();
  // The repeated field says whether PWD and the password text must appear in the output. Only the
  // cases whose own input string has PWD, or that connect without a data source, expect them.
  const struct {
    const char* what;
    std::string in;
    bool wide;
    bool repeated;
  } cases[] = {
      {"data source", "DSN=" + dsn + ";", false, false},
      {"data source, wide", "DSN=" + dsn + ";", true, false},
      {"data source and PWD", "DSN=" + dsn + ";PWD={" + role.password + "};", false, true},
      {"data source and PWD, wide", "DSN=" + dsn + ";PWD={" + role.password + "};", true, true},
      {"no data source", fixture_connection_string(role, "Encrypt=1;CertificateRoot=" + fixture_env::ca() + ";"),
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    // The wide cases widen the input and narrow the output. After that, both forms are checked
    // with the same string comparisons.
    if (c.wide) {
      auto in = wide(c.in);
      SQLWCHAR buffer[1024];
      SQLSMALLINT len = 0;
      ASSERT_EQ(SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, buffer, 1024, &len, SQL_DRIVER_NOPROMPT),
                SQL_SUCCESS)
          << dbc_diags();
      out = narrow(buffer);
    } else {
      ASSERT_EQ(driver_connect(c.in, &out), SQL_SUCCESS) << dbc_diags();
    }
    connected = true;
    // rfind(x, 0) == 0 is a starts-with test. Strings given as DSN= must come back starting with
    // that DSN, and the others with the DRIVER key. In both cases UID follows directly.
    const std::string start =
        (c.in.rfind("DSN=", 0) == 0 ? "DSN=" + dsn : std::string("DRIVER={Tarnwell Corrimar}")) + ";UID=" + role.user + ";";
    EXPECT_EQ(out.rfind(start, 0), 0u) << out;
    EXPECT_EQ(out.find("PWD=") != std::string::npos, c.repeated) << out;
    // The password text is searched for as well as the PWD key, so the password cannot slip
    // through under any other key.
    EXPECT_EQ(out.find(role.password) != std::string::npos, c.repeated) << out;
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    connected = false;
    // The string connects again as it stands: the data source still has the password.
    ASSERT_EQ(driver_connect(out), SQL_SUCCESS) << dbc_diags();
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    connected = false;
  }
}

// The pid in the name keeps concurrent runs apart. Removing the file first ensures that the text
// read afterwards comes from this connect only.
TEST_F(ConnectSettings, PasswordsStayOutOfTheLog) {
  const fixture_role role = fixture_role::cleartext();
  const std::string log = ::testing::TempDir() + "corrimar-connect-" + std::to_string(getpid()) + ".log";
  std::remove(log.c_str());
  ASSERT_EQ(driver_connect(fixture_connection_string(role, "LoggingEnabled=yes;LogFileName=" + log + ";")),
            SQL_SUCCESS)
      << dbc_diags();
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  connected = false;
  const std::string text = read_file(log);
  std::remove(log.c_str());
  // The log must contain this line, which shows that logging ran and that the password was seen in
  // the string. Without it, a missing password could just mean an empty log.
  EXPECT_NE(text.find("SQLDriverConnect: Password found in connect string"), std::string::npos)
      << text.substr(0, 2000);
  EXPECT_EQ(text.find(role.password), std::string::npos) << "the password was logged";
}

}  // namespace
