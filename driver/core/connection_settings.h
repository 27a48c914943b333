// The settings a connection is made with: read from odbc.ini and the connection string, kept
// as one value so that reading, resetting, copying and writing them out each touch all of
// them. Grouped as the key table of the session layer groups its keys.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "my_string.h"

// A text setting: null when no source gave it. Copies are deep, and two settings are equal
// when their texts are (both absent, or the same code units).
class setting_text : public my_string_ptr {
 public:
  setting_text() = default;
  setting_text(my_string_ptr s) : my_string_ptr(std::move(s)) {}  // NOLINT: a setting is its text
  setting_text(const setting_text& other) : my_string_ptr(my_string_duplicate(other.get())) {
    if (other != nullptr && get() == nullptr) throw std::bad_alloc();
  }
  setting_text(setting_text&&) noexcept = default;
  setting_text& operator=(const setting_text& other) {
    if (this != &other) *this = setting_text(other);
    return *this;
  }
  setting_text& operator=(setting_text&&) noexcept = default;
  setting_text& operator=(my_string_ptr s) noexcept {
    my_string_ptr::operator=(std::move(s));
    return *this;
  }
  ~setting_text() = default;

  friend bool operator==(const setting_text& a, const setting_text& b) {
    if (a.get() == nullptr || b.get() == nullptr) return a.get() == b.get();
    return a->units == b->units;
  }
};

// The default of the ConvWToUtf setting: "MySQLUTF" of the [ODBC] section of odbc.ini.
std::int32_t read_wide_utf_default();

// Default-constructed, the value holds the defaults a new connection starts from; a reset
// assigns one.
struct connection_settings {
  // the data source, the server and who connects
  setting_text dsn, user, password, server, socket_path, database;
  // The application gave the password (its connection string, or SQLConnect's argument), rather
  // than the data source: only then does the output connection string repeat it.
  bool password_from_application = false;
  std::int32_t port = 0;  // 0: no source gave one (5432 is used)
  // the network
  std::int32_t ipv6 = 0, rcv_buffer = 0;
  std::int32_t so_keepalive = 1;  // TCP keepalive, on unless the SOKEEPALIVE key is 0
  std::int64_t connection_timeout = 0;
  // TLS
  setting_text certificate_root, private_key_file, certificate_file, rsa_key_file, entropy;
  std::int32_t trust_server_certificate = 0, compress = 0;
  std::int32_t encrypt = 0;
  std::int32_t channel_binding_disabled = 0;
  // character sets
  setting_text character_set_client, character_set_results, collation_connection;
  std::int32_t req_char_set = 0;
  std::int32_t conv_to_utf = 0;
  std::int32_t conv_w_to_utf = read_wide_utf_default();
  // statements
  std::int32_t text_prepare = 0;
  std::int32_t statement_rollback = 0;  // a failed statement in a transaction block is undone alone
  std::int32_t no_cache = 0;
  std::int32_t ansi_mode = 0;
  setting_text sql_mode;
  // authentication
  setting_text windows_user, gss_lib, kerberos_principle;
  std::int32_t ntlmv2 = 0, kerberos = 0, gss_flag = 0;
  // the type mapping
  std::int32_t disguise_long = 0, disguise_wlong = 0, disguise_bytea = 0;
  std::int32_t limit_long = 0, hide_rtrunc = 0;
  std::int32_t old_bool = 0, old_date = 0, money_as_numeric = 0;
  // what the server is told of the application
  setting_text application_name;

  bool operator==(const connection_settings&) const = default;
};
