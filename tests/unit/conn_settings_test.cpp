// Connection settings: connection-string parsing, the odbc.ini readers, the value parsers and
// the output connection string.
#include "conn_settings.h"

#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diag.h"
#include "handles.h"
#include "../lang_guard.h"
#include "../private_odbc_ini.h"
#include "session_api.h"
#include "protocol_state.h"

namespace {

// Every data source these tests use, written while globals are constructed.
struct settings_odbc_ini : private_odbc_ini {
  // Builds the data-source text in a stream rather than as one literal because the [logging]
  // section's LogFile value is a path under the base object's dir, which is only known once the
  // base is constructed. Sections carry only the keys each test checks, so anything absent stays
  // at its default.
  settings_odbc_ini() : private_odbc_ini("corrimar-settings") {
    std::ostringstream ini;
    ini << "[full]\n"
           "Driver=Tarnwell Corrimar\n"
           "Server=h1\n"
           "Port=5433\n"
           "Database=db1\n"
           "User=u1\n"
           "Password=p1\n"
           "Encrypt=optional\n"
           "channel_binding=disable\n"
           "TrustServerCertificate=yes\n"
           "LogonTimeout=7\n"
           "ConnectionTimeout=9000000000\n"
           "LimitLong=100\n"
           "StatementRollback=yes\n"
           "Application_Name=app1\n"
           "CertificateRoot=/etc/ca.pem\n"
           "\n"
           "[no_server]\n"
           "Database=db2\n"
           "User=u2\n"
           "\n"
           "[socket_only]\n"
           "Socket=/run/pg\n"
           "Database=db3\n"
           "\n"
           "[encrypt_yes]\n"
           "Server=h4\n"
           "Encrypt=yes\n"
           "\n"
           "[bad_port]\n"
           "Server=h5\n"
           "Port=70000\n"
           "\n"
           "[logging]\n"
           "Server=h6\n"
           "Logging=process\n"
           "LogFile="
        << (dir / "driver.log").string()
        << "\n"
           // Non-ASCII values, without a server so that no connect is tried, and with a server
           // that refuses at once for the SQLConnect path.
           "[utf8_values]\n"
           "Database=Gr\xC3\xBC\xC3\x9F" "e\n"
           "\n"
           "[latin1_values]\n"
           "Database=Gr\xFC\xDF" "e\n"
           "character_set_client=ISO-8859-1\n"
           "\n"
           "[utf8_refused]\n"
           "Server=127.0.0.1\n"
           "Port=1\n"
           "Database=Gr\xC3\xBC\xC3\x9F" "e\n"
           "\n"
           "[latin1_refused]\n"
           "Server=127.0.0.1\n"
           "Port=1\n"
           "Database=Gr\xFC\xDF" "e\n"
           "character_set_client=ISO-8859-1\n";
    // All sections are handed over in one write; the tests look them up only by section name.
    write(ini.str());
  }
};

// A single global, so the sections are written during static initialisation, before any test runs;
// the logging test also reads its dir to predict the log file name.
const settings_odbc_ini odbc_ini;

// Members are initialised in declaration order, so env exists before the connection that is
// created in it. Each test case builds its own fixture so that no setting carries over from one
// case to the next.
struct fixture {
  my_environment* env = new_environment();
  my_connection* conn = attach_protocol_state(new_connection(env, SQL_OV_ODBC3));
  ~fixture() { release_environment(env); }

  // Wraps the UTF-16 text in a my_string and runs the driver-connect reader, returning its status:
  // 0 on success and -1 on error, as the tests below expect.
  int driver_connect(const std::u16string& text) {
    my_string s(text);
    return read_driver_connect_settings(conn, &s);
  }
  // A null user or password is passed as a null pointer, not as an empty string; the reader treats
  // the two differently (see SQLConnectArgumentsWinAndEmptyOnesDoNot).
  int connect(const char* dsn, const char* user = nullptr, const char* password = nullptr) {
    my_string_ptr d = my_create_string_from_cstr(dsn);
    my_string_ptr u = user != nullptr ? my_create_string_from_cstr(user) : nullptr;
    my_string_ptr p = password != nullptr ? my_create_string_from_cstr(password) : nullptr;
    return read_connect_settings(conn, d.get(), u.get(), p.get());
  }
  // A null result is turned into the text "(null)", so a failed comparison prints something
  // readable instead of dereferencing a null pointer.
  std::u16string output() {
    my_string_ptr s = my_create_output_connection_string(conn);
    return s != nullptr ? s->units : u"(null)";
  }
  // Message of the first diagnostic record, converted to UTF-8, or empty when there is none; used
  // to explain failed assertions.
  std::string first_message() {
    const diag_record* r = get_msg_record(conn, 1);
    return r != nullptr ? my_string_to_utf8(&r->message) : "";
  }
};

// A text setting as the tests compare it: nullopt for an absent (null) setting.
std::optional<std::u16string> text(const my_string_ptr& s) {
  // A null setting becomes nullopt, so an absent setting and an empty one compare as different.
  if (s == nullptr) return std::nullopt;
  return s->units;
}

// The expected-value counterpart of text(): a nullptr in a table row means the setting must stay
// null.
std::optional<std::u16string> t(const char16_t* s) {
  if (s == nullptr) return std::nullopt;
  return std::u16string(s);
}

// One row of the parse table. Null text fields and zero numbers are the values the settings must
// keep when the string does not set them.
struct parse_case {
  const char* what;
  const char16_t* in;
  const char16_t* server;
  const char16_t* user;
  const char16_t* password;
  const char16_t* database;
  int port;
  int encrypt;
  int channel_binding_disabled;
};

// The rows pin down precedence: the first occurrence wins for text keys, the last for numeric
// ones, an empty PWD counts as absent, and DSN only fills in what the string left unset.
TEST(ConnectionString, SettingsTable) {
  const std::vector<parse_case> cases = {
      {"first text occurrence wins", u"SERVER=h;UID=a;UID=b", u"h", u"a", nullptr, nullptr, 0, 0, 0},
      {"last number wins", u"SERVER=h;PORT=1;PORT=2", u"h", nullptr, nullptr, nullptr, 2, 0, 0},
      {"keywords in any case, blanks around them", u"server=h; Uid =u;DataBase=d;pOrT=6000",
       u"h", u"u", nullptr, u"d", 6000, 0, 0},
      {"braces removed, ; and = inside kept", u"SERVER=h;PWD={a;b=c};UID=u", u"h", u"u",
       u"a;b=c", nullptr, 0, 0, 0},
      {"doubled closing brace is one brace", u"SERVER=h;PWD={x}}y;z}", u"h", nullptr, u"x}y;z",
       nullptr, 0, 0, 0},
      {"brace inside a plain value is data", u"SERVER=h;PWD=a{b}", u"h", nullptr, u"a{b}",
       nullptr, 0, 0, 0},
      {"unknown keywords and DRIVER ignored", u"DRIVER={x};FOO=bar;;junk;SERVER=h", u"h",
       nullptr, nullptr, nullptr, 0, 0, 0},
      {"empty PWD is no password", u"SERVER=h;PWD=;PWD=later", u"h", nullptr, u"later",
       nullptr, 0, 0, 0},
      {"Encrypt=1", u"SERVER=h;Encrypt=1", u"h", nullptr, nullptr, nullptr, 0, 1, 0},
      {"Encrypt=yes", u"SERVER=h;ENCRYPT=yes", u"h", nullptr, nullptr, nullptr, 0, 1, 0},
      {"Encrypt=TRUE", u"SERVER=h;encrypt=TRUE", u"h", nullptr, nullptr, nullptr, 0, 1, 0},
      {"Encrypt=on", u"SERVER=h;Encrypt=on", u"h", nullptr, nullptr, nullptr, 0, 1, 0},
      {"Encrypt=no after yes", u"SERVER=h;Encrypt=yes;Encrypt=no", u"h", nullptr, nullptr,
       nullptr, 0, 0, 0},
      {"Encrypt=off", u"SERVER=h;Encrypt=off", u"h", nullptr, nullptr, nullptr, 0, 0, 0},
      {"Encrypt=2", u"SERVER=h;Encrypt=2", u"h", nullptr, nullptr, nullptr, 0, 2, 0},
      {"channel_binding=disable", u"SERVER=h;channel_binding=disable", u"h", nullptr, nullptr,
       nullptr, 0, 0, 1},
      {"channel_binding=enable", u"SERVER=h;channel_binding=enable", u"h", nullptr, nullptr,
       nullptr, 0, 0, 0},
      {"no DSN: odbc.ini is not read", u"SERVER=h;UID=u", u"h", u"u", nullptr, nullptr, 0, 0, 0},
      {"DSN in any case fills in", u"dsn=full", u"h1", u"u1", u"p1", u"db1", 5433, 0, 1},
      {"the string wins over the data source", u"DSN=full;SERVER=h;UID=me;PORT=6000;Encrypt=yes",
       u"h", u"me", u"p1", u"db1", 6000, 1, 1},
      {"empty PWD takes the data source's", u"DSN=full;PWD=;", u"h1", u"u1", u"p1", u"db1", 5433,
       0, 1},
  };
  // ASSERT stops the whole test at the first row that fails to parse, printing the row's name and
  // the first diagnostic.
  for (const auto& c : cases) {
    fixture f;
    ASSERT_EQ(f.driver_connect(c.in), 0) << c.what << ": " << f.first_message();
    EXPECT_EQ(text(f.conn->settings.server), t(c.server)) << c.what;
    EXPECT_EQ(text(f.conn->settings.user), t(c.user)) << c.what;
    EXPECT_EQ(text(f.conn->settings.password), t(c.password)) << c.what;
    EXPECT_EQ(text(f.conn->settings.database), t(c.database)) << c.what;
    EXPECT_EQ(f.conn->settings.port, c.port) << c.what;
    EXPECT_EQ(f.conn->settings.encrypt, c.encrypt) << c.what;
    EXPECT_EQ(f.conn->settings.channel_binding_disabled, c.channel_binding_disabled) << c.what;
  }
}

// Each switch accepts digits as well as words; NoCache=0 checks that a digit can also turn a
// switch off.
TEST(ConnectionString, SwitchesTakeNumbersAsWellAsWords) {
  fixture f;
  ASSERT_EQ(f.driver_connect(u"SERVER=h;TrustServerCertificate=1;Compress=on;NoCache=0;OldBool=yes"), 0);
  EXPECT_EQ(f.conn->settings.trust_server_certificate, 1);
  EXPECT_EQ(f.conn->settings.compress, 1);
  EXPECT_EQ(f.conn->settings.no_cache, 0);
  EXPECT_EQ(f.conn->settings.old_bool, 1);
}

// 0, 65536, negative, non-numeric and 20-digit overflowing values all return -1 with exactly one
// HY000 record whose text starts with "invalid port number '". The second loop shows that 1, 65535
// and a missing PORT pass without any diagnostic.
TEST(ConnectionString, ExplicitPortOutsideTheTcpRangeIsAnError) {
  for (const char16_t* in : {u"SERVER=h;PORT=0", u"SERVER=h;PORT=65536", u"SERVER=h;PORT=-1",
                             u"SERVER=h;PORT=abc", u"SERVER=h;PORT=99999999999999999999"}) {
    fixture f;
    EXPECT_EQ(f.driver_connect(in), -1);
    ASSERT_EQ(get_msg_count(f.conn), 1);
    EXPECT_EQ(get_msg_record(f.conn, 1)->sqlstate.units, u"HY000");
    EXPECT_NE(f.first_message().find("invalid port number '"), std::string::npos);
  }
  for (const char16_t* in : {u"SERVER=h;PORT=1", u"SERVER=h;PORT=65535", u"SERVER=h"}) {
    fixture f;
    EXPECT_EQ(f.driver_connect(in), 0) << f.first_message();
    EXPECT_EQ(get_msg_count(f.conn), 0);
  }
}

TEST(ConnectionString, SplitAndMask) {
  // "noequals" has no '=' and is dropped, leaving three parts. In the PWD value, the doubled "}}"
  // inside the braces becomes one '}', and the 'x' after the closing brace is appended: {a;b}}c}x
  // gives a;b}cx.
  const auto parts = split_connection_string(u"DRIVER={Tarnwell Corrimar};PWD={a;b}}c}x;noequals;UID=u");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].keyword, u"DRIVER");
  EXPECT_EQ(parts[0].value, u"Tarnwell Corrimar");
  EXPECT_TRUE(parts[0].braced);
  EXPECT_EQ(parts[1].value, u"a;b}cx");
  EXPECT_EQ(parts[2].keyword, u"UID");
  EXPECT_FALSE(parts[2].braced);

  // Each password character becomes one 'x': "secret" has six characters, so it gives six.
  EXPECT_EQ(mask_connection_string(u"UID=u;PWD=secret;SERVER=h"), u"UID=u;PWD=xxxxxx;SERVER=h");
  // The keyword keeps its case, the braces are dropped, and "se;cret" (7 characters) gives seven
  // 'x'.
  EXPECT_EQ(mask_connection_string(u"pwd={se;cret};UID=u"), u"pwd=xxxxxxx;UID=u");
  // The 21-character password gives ten 'x' followed by '+', so the masked text does not reveal
  // long passwords' full length.
  EXPECT_EQ(mask_connection_string(u"PWD=averyverylongpassword"), u"PWD=xxxxxxxxxx+");
}

// The SQLConnect reader takes every key of [full], both text and numeric.
TEST(OdbcIni, SQLConnectReadsTheDataSource) {
  fixture f;
  ASSERT_EQ(f.connect("full"), 0) << f.first_message();
  EXPECT_EQ(text(f.conn->settings.dsn), t(u"full"));
  EXPECT_EQ(text(f.conn->settings.server), t(u"h1"));
  EXPECT_EQ(text(f.conn->settings.database), t(u"db1"));
  EXPECT_EQ(text(f.conn->settings.user), t(u"u1"));
  EXPECT_EQ(text(f.conn->settings.password), t(u"p1"));
  EXPECT_EQ(text(f.conn->settings.application_name), t(u"app1"));
  EXPECT_EQ(text(f.conn->settings.certificate_root), t(u"/etc/ca.pem"));
  EXPECT_EQ(f.conn->settings.port, 5433);
  EXPECT_EQ(f.conn->settings.encrypt, 2);  // "optional" through SQLConnect
  EXPECT_EQ(f.conn->settings.channel_binding_disabled, 1);
  EXPECT_EQ(f.conn->settings.trust_server_certificate, 1);
  // LogonTimeout ends up on the connection itself, not in its settings.
  EXPECT_EQ(f.conn->login_timeout, 7);
  // 9000000000 is beyond the range of a 32-bit int, so this setting has to be held as a 64-bit
  // value.
  EXPECT_EQ(f.conn->settings.connection_timeout, 9000000000LL);
  EXPECT_EQ(f.conn->settings.limit_long, 100);
  EXPECT_EQ(f.conn->settings.statement_rollback, 1);
}

// Non-empty arguments override the data source and mark the password as the application's. Empty
// strings are treated as if no argument had been given.
TEST(OdbcIni, SQLConnectArgumentsWinAndEmptyOnesDoNot) {
  fixture f;
  ASSERT_EQ(f.connect("full", "me", "mine"), 0);
  EXPECT_EQ(text(f.conn->settings.user), t(u"me"));
  EXPECT_EQ(text(f.conn->settings.password), t(u"mine"));
  EXPECT_TRUE(f.conn->settings.password_from_application);

  fixture g;
  ASSERT_EQ(g.connect("full", "", ""), 0);
  EXPECT_EQ(text(g.conn->settings.user), t(u"u1"));
  EXPECT_EQ(text(g.conn->settings.password), t(u"p1"));
  EXPECT_FALSE(g.conn->settings.password_from_application);  // the data source's
}

// The stale database and port are set beforehand to show that the reader clears them. Because
// [no_server] has neither Server nor Socket, its Database and User are not read at all.
TEST(OdbcIni, SQLConnectWithoutServerOrSocketReadsNothingElse) {
  fixture f;
  f.conn->settings.database = my_create_string_from_cstr("stale");
  f.conn->settings.port = 1234;
  EXPECT_EQ(f.connect("no_server"), 0);
  EXPECT_EQ(f.conn->settings.server, nullptr);
  EXPECT_EQ(f.conn->settings.socket_path, nullptr);
  EXPECT_EQ(f.conn->settings.database, nullptr);  // released, and the data source's not read
  EXPECT_EQ(f.conn->settings.user, nullptr);
  EXPECT_EQ(f.conn->settings.port, 0);

  fixture g;
  EXPECT_EQ(g.connect("socket_only"), 0);
  EXPECT_EQ(text(g.conn->settings.socket_path), t(u"/run/pg"));
  EXPECT_EQ(text(g.conn->settings.database), t(u"db3"));

  // An unknown DSN is not an error; the reader simply leaves the server unset.
  fixture h;
  EXPECT_EQ(h.connect("no_such_dsn"), 0);
  EXPECT_EQ(h.conn->settings.server, nullptr);
}

// The same data source gives different values depending on the entry point, because the two
// readers use different value parsers.
TEST(OdbcIni, EncryptAndLoggingDependOnThePath) {
  // "optional" is a value of SQLConnect's reader only; the fill-in takes it as the number 0.
  fixture a;
  ASSERT_EQ(a.driver_connect(u"DSN=full"), 0);
  EXPECT_EQ(a.conn->settings.encrypt, 0);
  fixture b;
  ASSERT_EQ(b.connect("encrypt_yes"), 0);
  EXPECT_EQ(b.conn->settings.encrypt, 1);
  fixture c;
  ASSERT_EQ(c.driver_connect(u"DSN=encrypt_yes"), 0);
  EXPECT_EQ(c.conn->settings.encrypt, 1);

  // "Logging" is a plain switch for SQLConnect and the full parser for the fill-in.
  fixture d;
  ASSERT_EQ(d.connect("logging"), 0);
  // parse_log_switch("process") is 0 (see the ValueParsers table), so SQLConnect leaves logging
  // off.
  EXPECT_EQ(d.conn->log_flags, 0);
  fixture e;
  ASSERT_EQ(e.driver_connect(u"DSN=logging"), 0);
  // The fill-in uses parse_logging, which returns 63 for "process"; LogFile from the data source
  // sets the log file name.
  EXPECT_EQ(e.conn->log_flags, 63);
  EXPECT_EQ(e.conn->log.file_name, (odbc_ini.dir / "driver.log").string());
}

// Port 70000 fails on both paths. A PORT in the string replaces the data source's value, and only
// the value that wins is checked.
TEST(OdbcIni, BadPortInTheDataSource) {
  fixture f;
  EXPECT_EQ(f.connect("bad_port"), -1);
  EXPECT_NE(f.first_message().find("invalid port number '70000'"), std::string::npos)
      << f.first_message();
  fixture g;
  EXPECT_EQ(g.driver_connect(u"DSN=bad_port"), -1);
  fixture h;  // the string's port replaces the bad one
  EXPECT_EQ(h.driver_connect(u"DSN=bad_port;PORT=5000"), 0);
  EXPECT_EQ(h.conn->settings.port, 5000);
}

// The output always begins with DRIVER, or with DSN when one was given, and then lists keys in a
// fixed order whatever the input order. Values are normalised (yes becomes 1 or Yes, on becomes
// yes), and every pair ends with ';'. PORT=5432 is left out while 5433 is written, and SOKEEPALIVE
// appears only when switched off.
TEST(OutputString, Table) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"DRIVER={x};SERVER=h", u"DRIVER={Tarnwell Corrimar};SERVER=h;"},
      {u"SERVER=h;PORT=5432", u"DRIVER={Tarnwell Corrimar};SERVER=h;"},
      {u"SERVER=h;PORT=5433", u"DRIVER={Tarnwell Corrimar};SERVER=h;PORT=5433;"},
      // Keepalive is on unless switched off.
      {u"SERVER=h;SOKEEPALIVE=0", u"DRIVER={Tarnwell Corrimar};SERVER=h;SOKEEPALIVE=0;"},
      {u"SERVER=h;channel_binding=disable",
       u"DRIVER={Tarnwell Corrimar};SERVER=h;channel_binding=disable;"},
      {u"Application_Name=app;OldBool=yes;LimitLong=10;TrustServerCertificate=yes;"
       u"CertificateRoot=/ca;SOKEEPALIVE=yes;SERVER=h;DATABASE=d;UID=u;Encrypt=yes",
       u"DRIVER={Tarnwell Corrimar};UID=u;SERVER=h;DATABASE=d;Encrypt=1;"
       u"CertificateRoot=/ca;TrustServerCertificate=Yes;LimitLong=10;OldBool=yes;"
       u"Application_Name=app;"},
      // The data source's password stays in the data source; the application's is repeated.
      {u"SERVER=h;StatementRollback=on", u"DRIVER={Tarnwell Corrimar};SERVER=h;StatementRollback=yes;"},
      {u"DSN=full",
       u"DSN=full;UID=u1;SERVER=h1;DATABASE=db1;PORT=5433;CertificateRoot=/etc/ca.pem;"
       u"TrustServerCertificate=Yes;StatementRollback=yes;LimitLong=100;Application_Name=app1;"
       u"channel_binding=disable;"},
      {u"DSN=full;PWD=p2",
       u"DSN=full;UID=u1;PWD=p2;SERVER=h1;DATABASE=db1;PORT=5433;CertificateRoot=/etc/ca.pem;"
       u"TrustServerCertificate=Yes;StatementRollback=yes;LimitLong=100;Application_Name=app1;"
       u"channel_binding=disable;"},
      // The password in clear; braced when the reader would otherwise split it.
      {u"SERVER=h;UID=u;PWD=plain", u"DRIVER={Tarnwell Corrimar};UID=u;PWD=plain;SERVER=h;"},
      {u"SERVER=h;PWD={a;b}}c}", u"DRIVER={Tarnwell Corrimar};PWD={a;b}}c};SERVER=h;"},
  };
  // Each row compares the whole output text, so both key order and spelling are checked.
  for (const auto& c : cases) {
    fixture f;
    ASSERT_EQ(f.driver_connect(c.in), 0);
    EXPECT_EQ(f.output(), c.out);
  }
}

// A ';' in the server name forces braces, a '}' inside the password must be doubled, and a space
// in the database name needs no braces. Reading the output back must give the same values and
// exactly the same output again.
TEST(OutputString, ReadsBackToTheSameSettings) {
  fixture f;
  // PWD={{p}}} traces as: '{' opens, then '{' and 'p' are kept, "}}" gives '}', and the last '}'
  // closes, so the password is {p}.
  ASSERT_EQ(f.driver_connect(u"SERVER={h;x};PWD={{p}}};Database=d b;UID=u"), 0);
  const std::u16string out = f.output();
  fixture g;
  ASSERT_EQ(g.driver_connect(out), 0);
  EXPECT_EQ(text(g.conn->settings.server), t(u"h;x"));
  EXPECT_EQ(text(g.conn->settings.password), t(u"{p}"));
  EXPECT_EQ(text(g.conn->settings.database), t(u"d b"));
  EXPECT_EQ(g.output(), out);
}

// Settings the application turned off (or back to their default) over the data source's values
// stay so when the output string is used to connect again.
TEST(OutputString, OverridesOfTheDataSourceSurviveReadingItAgain) {
  // Each of these overrides puts a setting back to 0, 5432, enable or no. The output must write
  // them out explicitly, because reading DSN=full again would otherwise restore the data source's
  // 1, 5433, disable, 100 and yes. LimitLong=junk parses as 0.
  fixture f;
  ASSERT_EQ(f.driver_connect(u"DSN=full;TrustServerCertificate=0;PORT=5432;channel_binding=enable;"
                             u"LimitLong=junk;StatementRollback=no"),
            0);
  ASSERT_EQ(f.conn->settings.trust_server_certificate, 0);
  ASSERT_EQ(f.conn->settings.limit_long, 0);
  ASSERT_EQ(f.conn->settings.statement_rollback, 0);
  const std::u16string out = f.output();
  fixture g;
  ASSERT_EQ(g.driver_connect(out), 0);
  EXPECT_EQ(g.conn->settings.trust_server_certificate, 0);
  EXPECT_EQ(g.conn->settings.port, 5432);
  EXPECT_EQ(g.conn->settings.channel_binding_disabled, 0);
  EXPECT_EQ(g.conn->settings.limit_long, 0);
  EXPECT_EQ(g.conn->settings.statement_rollback, 0);
  EXPECT_EQ(g.output(), out);
}

// The full parser accepts words in any case as well as decimal, 0x/0X hex (0x1f is 31) and
// leading-zero octal (017 is 15). The simple switch only recognises yes in any case; everything
// else is 0.
TEST(ValueParsers, Logging) {
  const struct {
    const char* in;
    int full;    // the "Logging" parser
    int simple;  // the log switch
  } cases[] = {
      {"yes", 31, 31}, {"YES", 31, 31},   {"true", 31, 0},  {"On", 31, 0},   {"process", 63, 0},
      {"error", 95, 0}, {"no", 0, 0},     {"off", 0, 0},    {"12", 12, 0},   {"0x1f", 31, 0},
      {"0X5F", 95, 0},  {"017", 15, 0},   {"0", 0, 0},      {"", 0, 0},      {"junk", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_logging(c.in), c.full) << c.in;
    EXPECT_EQ(parse_log_switch(c.in), c.simple) << c.in;
  }
}

// Only the SQLConnect source maps "optional" to 2; the number 2 passes through on every path, and
// blanks around a value are ignored.
TEST(ValueParsers, EncryptFlagsAndNumbers) {
  const struct {
    const char* in;
    int connect, fill_in, string;
  } encrypt[] = {
      {"yes", 1, 1, 1},  {"TRUE", 1, 1, 1}, {"on", 1, 1, 1},       {"1", 1, 1, 1},
      {"no", 0, 0, 0},   {"false", 0, 0, 0}, {"OFF", 0, 0, 0},     {"0", 0, 0, 0},
      {"optional", 2, 0, 0}, {"2", 2, 2, 2}, {" yes ", 1, 1, 1},
  };
  for (const auto& c : encrypt) {
    EXPECT_EQ(parse_encrypt(c.in, encrypt_source::dsn_connect), c.connect) << c.in;
    EXPECT_EQ(parse_encrypt(c.in, encrypt_source::dsn_fill_in), c.fill_in) << c.in;
    EXPECT_EQ(parse_encrypt(c.in, encrypt_source::connection_string), c.string) << c.in;
  }
  // parse_flag keeps the number itself (7 gives 7), while parse_switch turns any non-zero value
  // into 1; junk gives 0 in both.
  const struct {
    const char* in;
    int flag, on_off;
  } switches[] = {
      {"Yes", 1, 1}, {"true", 1, 1}, {"ON", 1, 1},  {"no", 0, 0},   {"False", 0, 0},
      {"off", 0, 0}, {"0", 0, 0},    {"1", 1, 1},   {"7", 7, 1},    {"junk", 0, 0},
  };
  for (const auto& c : switches) {
    EXPECT_EQ(parse_flag(c.in), c.flag) << c.in;
    EXPECT_EQ(parse_switch(c.in), c.on_off) << c.in;
  }
  // disable gives 1 and enable gives 0; any other number is taken as it is.
  EXPECT_EQ(parse_channel_binding("disable"), 1);
  EXPECT_EQ(parse_channel_binding("enable"), 0);
  EXPECT_EQ(parse_channel_binding("3"), 3);
  // Digits are read up to the first non-digit character, no leading digit gives 0, and an
  // overflowing value is clamped to the int maximum, 2147483647.
  EXPECT_EQ(parse_number("42abc"), 42);
  EXPECT_EQ(parse_number("-12"), -12);
  EXPECT_EQ(parse_number("x1"), 0);
  EXPECT_EQ(parse_number("99999999999"), 2147483647);
  EXPECT_EQ(parse_number64("9000000000"), 9000000000LL);
  // Only the characters of the value count, not what follows it in memory.
  const char buffer[] = "12345";
  // A view of the first two bytes of "12345" must give 12, so the parser stops at the end of the
  // view rather than at the terminating null.
  EXPECT_EQ(parse_number(std::string_view(buffer, 2)), 12);
  // Only "0x1" is inside the view, so the result is 1, not 31.
  EXPECT_EQ(parse_logging(std::string_view("0x1f", 3)), 1);
}

// A 300-byte LogFileName is cut to its first 259 bytes; a later set_log_file_name replaces it with
// the shorter name as given.
TEST(LogFileName, CutAt259Bytes) {
  const std::string name(300, 'n');
  fixture f;
  ASSERT_EQ(f.driver_connect(u"SERVER=h;LogFileName=" + std::u16string(name.begin(), name.end())), 0);
  EXPECT_EQ(f.conn->log.file_name, name.substr(0, 259));
  set_log_file_name(f.conn, "short");
  EXPECT_EQ(f.conn->log.file_name, "short");
}

// --- narrow text through the connect entry points ---------------------------------------------

const std::u16string gruesse = u"Gr\u00FC\u00DFe";
// The same word as gruesse: ü and ß take two bytes each in UTF-8 and one byte each in Latin-1.
// Both forms must decode to gruesse.
const std::string gruesse_utf8 = "Gr\xC3\xBC\xC3\x9F" "e";
const std::string gruesse_latin1 = "Gr\xFC\xDF" "e";

// One narrow connection string together with the LANG it is read under.
struct narrow_string_case {
  const char* what;
  const char* lang;
  std::string in;  // the narrow connection string; no server, so nothing is connected
};

// The connection string's values, and odbc.ini's, are read in the client character set, also
// when the string or the data source names that set itself.
TEST(NarrowSettings, DriverConnectReadsValuesInTheClientCharacterSet) {
  // The set is chosen as ConvToUtf first, then character_set_client, then LANG. In the Latin-1
  // row, UID comes before character_set_client, so the whole string must be scanned for the set
  // before any value is converted. A set named by the data source also applies to the string's own
  // UID.
  const std::vector<narrow_string_case> cases = {
      {"UTF-8 from LANG", "C.UTF-8", "DATABASE=" + gruesse_utf8 + ";UID=" + gruesse_utf8},
      {"Latin-1 from LANG", "de_DE.ISO-8859-1",
       "DATABASE=" + gruesse_latin1 + ";UID=" + gruesse_latin1},
      {"the string names UTF-8", "de_DE.ISO-8859-1",
       "DATABASE=" + gruesse_utf8 + ";UID=" + gruesse_utf8 + ";character_set_client=UTF-8"},
      {"the string names Latin-1", "C.UTF-8",
       "UID=" + gruesse_latin1 + ";character_set_client=ISO-8859-1;DATABASE=" + gruesse_latin1},
      {"ConvToUtf", "de_DE.ISO-8859-1",
       "DATABASE=" + gruesse_utf8 + ";UID=" + gruesse_utf8 + ";ConvToUTF=1"},
      {"odbc.ini in UTF-8", "C.UTF-8", "DSN=utf8_values;UID=" + gruesse_utf8},
      {"the data source names Latin-1", "C.UTF-8", "DSN=latin1_values;UID=" + gruesse_latin1},
  };
  // The guard lives inside the loop, so LANG is restored before the next case, and the fixture is
  // built while the case's LANG is in effect.
  for (const auto& c : cases) {
    lang_guard lang(c.lang);
    fixture f;
    // SQL_ERROR is expected because no server is given. Checking the settings after the failure
    // shows that they were converted before the server check ran.
    EXPECT_EQ(driver_connect_entry(f.conn, nullptr, c.in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT, false),
              SQL_ERROR)
        << c.what;
    EXPECT_NE(f.first_message().find("server name not specified"), std::string::npos) << c.what;
    EXPECT_EQ(text(f.conn->settings.database), gruesse) << c.what;
    EXPECT_EQ(text(f.conn->settings.user), gruesse) << c.what;
  }
}

// The data sources have a server that refuses at once: SQLConnect reads nothing without one.
TEST(NarrowSettings, ConnectReadsArgumentsAndDataSourceInTheClientCharacterSet) {
  // Both data sources refuse the connection at once, so SQLConnect reads them fully and then fails
  // without waiting.
  const struct {
    const char* dsn;
    std::string text;  // user and password
  } cases[] = {
      {"utf8_refused", gruesse_utf8},
      {"latin1_refused", gruesse_latin1},  // the data source names the set
  };
  // LANG is fixed to UTF-8, so the Latin-1 case only reads correctly if character_set_client from
  // the data source is applied to the arguments too.
  lang_guard lang("C.UTF-8");
  for (const auto& c : cases) {
    fixture f;
    // The connect fails as expected, and the converted settings remain on the connection
    // afterwards for the checks below.
    EXPECT_EQ(connect_entry(f.conn, c.dsn, SQL_NTS, c.text.c_str(), SQL_NTS, c.text.c_str(),
                            SQL_NTS, false),
              SQL_ERROR);
    EXPECT_EQ(text(f.conn->settings.database), gruesse) << c.dsn;
    EXPECT_EQ(text(f.conn->settings.user), gruesse) << c.dsn;
    EXPECT_EQ(text(f.conn->settings.password), gruesse) << c.dsn;
  }
}

}  // namespace
