// Connection settings: reading a data source's section of odbc.ini, parsing connection strings,
// the value parsers both use, and the output connection string of SQLDriverConnect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "my_string.h"

struct my_connection;

// --- odbc.ini ---------------------------------------------------------------------------------

// The keys of one data source's section, read once so that absent keys cost no file lookup.
class dsn_section {
 public:
  // `dsn`: the section name as the bytes the installer library compares.
  explicit dsn_section(std::string dsn);
  const std::string& name() const { return name_; }
  // False when the section does not exist (every lookup then asks the installer library).
  bool key_list_valid() const { return valid_; }
  bool has_key(std::string_view key) const;

 private:
  std::string name_;
  std::vector<std::string> keys_;
  bool valid_ = false;
};

// The value of `key` in the section, "" when absent. A value is at most 511 bytes.
std::string read_dsn_value(const dsn_section& section, const char* key);

// --- value parsers ------------------------------------------------------------------------------
// Every parser looks at the characters of the value and nothing beyond them.

// Decimal: optional blanks and sign, then the leading digits; no digits gives 0. Values beyond
// the range of the type saturate.
std::int64_t parse_number64(std::string_view v);
std::int32_t parse_number(std::string_view v);
// "yes"/"true"/"on" 1, "no"/"false"/"off" 0, else the decimal value.
std::int32_t parse_flag(std::string_view v);
// The switches of a connection string that are only on or off: "yes"/"true"/"on" or a
// nonzero number 1, anything else 0.
std::int32_t parse_switch(std::string_view v);
// "yes" 31 (every level), anything else 0.
std::int32_t parse_log_switch(std::string_view v);
// "yes"/"true"/"on" 31, "process" 63, "error" 95, "no"/"off" 0, else a number written in
// decimal, 0x-hexadecimal or 0-octal.
std::int32_t parse_logging(std::string_view v);

enum class encrypt_source {
  dsn_connect,       // odbc.ini read by SQLConnect: also "optional" (2)
  dsn_fill_in,       // odbc.ini read for SQLDriverConnect
  connection_string  // also "1"/"0" spelled out, like the other spellings
};
// "yes"/"true"/"on" 1, "no"/"false"/"off" 0, "optional" 2 where the source allows it, else the
// decimal value (so "1" means TLS in every source).
std::int32_t parse_encrypt(std::string_view v, encrypt_source source);
// "disable" 1, "enable" 0, else the decimal value.
std::int32_t parse_channel_binding(std::string_view v);

// --- connection strings ---------------------------------------------------------------------

// One "keyword=value" piece of a connection string. A value written in braces has them
// removed and "}}" inside turned into "}"; `braced` tells that it was written so.
struct connection_attribute {
  std::u16string keyword;
  std::u16string value;
  bool braced = false;
};

// Splits a connection string into its pieces, in order. Pieces without "=" or with an empty
// keyword are dropped; blanks around a keyword are not part of it.
std::vector<connection_attribute> split_connection_string(std::u16string_view text);

// The same text with the value of every PWD keyword replaced by its mask, for log lines.
std::u16string mask_connection_string(std::u16string_view text);

// The log file name is kept to this many bytes.
inline constexpr std::size_t log_file_name_limit = 259;
void set_log_file_name(my_connection* conn, std::string_view name);

// --- readers ----------------------------------------------------------------------------------

// Fill the connection's settings for SQLConnect from the data source `dsn` in odbc.ini; a
// non-null user or password (not empty) is taken instead of the data source's. Returns 0 when
// the settings were read (the caller checks that a server or socket is known: without one,
// nothing past those two keys is read) and -1 when a diagnostic record was posted on the
// connection (an explicit port outside 1..65535, no memory).
int read_connect_settings(my_connection* conn, const my_string* dsn, const my_string* user,
                          const my_string* password);

// Fill the connection's settings for SQLDriverConnect from the connection string and, when it
// names a DSN, from that data source for what the string leaves out. Returns as
// read_connect_settings.
int read_driver_connect_settings(my_connection* conn, const my_string* connection_string);

// The connection's settings as a connection string; null when memory runs out.
my_string_ptr my_create_output_connection_string(const my_connection* conn);

// The keywords a connection string may give, in the order of the key table: whether the value
// is text, and whether the output connection string carries the setting.
struct connection_keyword {
  const char* keyword;
  bool text;
  bool in_output;
};
std::vector<connection_keyword> connection_keywords();
