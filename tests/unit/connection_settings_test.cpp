// The connection's settings as one value: every reset gives back the defaults a new
// connection starts from, SQL_ATTR_RESET_CONNECTION leaves them alone, and every key the
// output connection string carries comes back the same when that string is read again.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "conn_settings.h"
#include "handles.h"
#include "postgres_logon.h"
#include "protocol_state.h"

namespace {

struct connection {
  my_environment* env = new_environment();
  my_connection* conn = attach_protocol_state(new_connection(env, SQL_OV_ODBC3));
  ~connection() { release_environment(env); }

  int driver_connect(const std::u16string& text) {
    my_string s(text);
    return read_driver_connect_settings(conn, &s);
  }
  std::u16string output() const {
    my_string_ptr s = my_create_output_connection_string(conn);
    return s != nullptr ? s->units : u"(null)";
  }
  // The settings differ from a new connection's (a connection attribute a key sets included).
  bool changed() const {
    return !(conn->settings == connection_settings{}) || conn->packet_size != 0;
  }
};

std::u16string units(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// A value that is not the key's default: a text naming the key, else 1 or (for a setting on
// by default) 0.
std::u16string non_default_item(const connection_keyword& k) {
  const std::string key = k.keyword;
  if (k.text) return units(key + "=v-" + key + ";");
  connection probe;
  EXPECT_EQ(probe.driver_connect(units(key + "=1;")), 0) << key;
  return units(key + (probe.changed() ? "=1;" : "=0;"));
}

// Every key the output string carries, each with a value that is not its default.
std::u16string every_key() {
  std::u16string all;
  for (const connection_keyword& k : connection_keywords())
    if (k.in_output) all += non_default_item(k);
  return all;
}

TEST(ConnectionSettings, EveryKeyRoundTripsThroughTheOutputString) {
  for (const connection_keyword& k : connection_keywords()) {
    if (!k.in_output) continue;
    connection first;
    ASSERT_EQ(first.driver_connect(non_default_item(k)), 0) << k.keyword;
    EXPECT_TRUE(first.changed()) << k.keyword << " kept its default";
    connection again;
    ASSERT_EQ(again.driver_connect(first.output()), 0) << k.keyword;
    EXPECT_TRUE(again.conn->settings == first.conn->settings) << k.keyword;
    EXPECT_EQ(again.conn->packet_size, first.conn->packet_size) << k.keyword;
  }
}

TEST(ConnectionSettings, OnlyTimeoutsAndLoggingStayOutOfTheOutputString) {
  std::set<std::string> left_out;
  for (const connection_keyword& k : connection_keywords())
    if (!k.in_output) left_out.insert(k.keyword);
  EXPECT_EQ(left_out, (std::set<std::string>{"LogonTimeout", "ConnectionTimeout", "LoggingEnabled",
                                             "LogFileName"}));
}

TEST(ConnectionSettings, DisconnectRestoresEveryDefault) {
  connection c;
  ASSERT_EQ(c.driver_connect(u"DSN=somewhere;" + every_key()), 0);
  ASSERT_TRUE(c.changed());
  my_setup_for_next_connection(c.conn);
  EXPECT_TRUE(c.conn->settings == connection_settings{});
}

// SQLConnect after a connection string: nothing of the string is left, keepalive included.
TEST(ConnectionSettings, ConnectStartsFromTheDefaults) {
  connection c;
  ASSERT_EQ(c.driver_connect(every_key()), 0);
  ASSERT_EQ(c.conn->settings.so_keepalive, 0);
  my_string_ptr dsn = my_create_string_from_cstr("corrimar-no-such-source");
  ASSERT_EQ(read_connect_settings(c.conn, dsn.get(), nullptr, nullptr), 0);
  connection_settings expected;
  expected.dsn = my_create_string_from_cstr("corrimar-no-such-source");
  EXPECT_TRUE(c.conn->settings == expected);
}

// Resetting the attributes (a connection pool handing the connection on) keeps what the data
// source and the connection string said.
TEST(ConnectionSettings, ResettingAttributesKeepsTheSettings) {
  connection c;
  ASSERT_EQ(c.driver_connect(every_key()), 0);
  const connection_settings before = c.conn->settings;
  my_reset_connection_attr(c.conn);
  EXPECT_TRUE(c.conn->settings == before);
}

}  // namespace
