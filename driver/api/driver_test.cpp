// The connection test that set-up tools call: one complete connect and disconnect with the
// settings of a fixed-layout record, outside any application handle.
#include <cstdint>
#include <cstring>
#include <string>

#include "copy_out.h"
#include "diag.h"
#include "handles.h"
#include "postgres_logon.h"
#include "protocol_state.h"

namespace {

// Layout of the settings record (native byte order).
constexpr std::size_t text_field_size = 1024;
constexpr std::size_t dsn_offset = 0;
constexpr std::size_t user_offset = 1024;
constexpr std::size_t password_offset = 2048;
constexpr std::size_t server_offset = 3072;
constexpr std::size_t database_offset = 4096;
constexpr std::size_t port_offset = 5120;
constexpr std::size_t ipv6_offset = 5128;
constexpr std::size_t encrypt_offset = 5132;
constexpr std::size_t timeout_offset = 5136;

// A text field: up to its terminator (or the field's end), narrow text in the connection's
// narrow character set; empty is absent.
my_string_ptr text_at(const unsigned char* record, std::size_t offset,
                      const my_connection* conn) {
  const char* text = reinterpret_cast<const char*>(record + offset);
  const std::size_t n = strnlen(text, text_field_size);
  if (n == 0) return nullptr;
  my_string_ptr s = my_create_string_from_astr(reinterpret_cast<const SQLCHAR*>(text),
                                               static_cast<SQLINTEGER>(n), conn);
  if (s == nullptr) throw std::bad_alloc();
  return s;
}

template <class T>
T number_at(const unsigned char* record, std::size_t offset) {
  T value{};
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

void write_message(char* message, int size, const std::string& text) {
  copy_out_narrow(message, size, text, narrow_encoding::utf8);
}

// The most specific diagnostic of a failed connect: record 2 when there is one (the cause),
// else record 1.
std::string failure_message(const my_connection* conn) {
  const int count = get_msg_count(conn);
  if (count == 0) return "Failed to connect.";
  const diag_record* record = get_msg_record(conn, count >= 2 ? 2 : 1);
  if (record == nullptr) return "Failed to connect.";
  return "Failed to connect: '" + my_string_to_utf8(&record->message) + "'";
}

// Releases the environment (and with it the connection) however the test ends.
struct environment_owner {
  my_environment* env = nullptr;
  ~environment_owner() {
    if (env != nullptr) release_environment(env);
  }
};

int run_test(const unsigned char* record, char* message, int message_size) {
  environment_owner owner;
  try {
    owner.env = new_environment();
  } catch (const std::bad_alloc&) {
    owner.env = nullptr;
  }
  if (owner.env == nullptr) {
    write_message(message, message_size, "Failed to create environment");
    return 1;
  }
  my_connection* conn = nullptr;
  try {
    conn = new_connection(owner.env, SQL_OV_ODBC2);
    attach_protocol_state(conn);
  } catch (const std::bad_alloc&) {
    conn = nullptr;
  }
  if (conn == nullptr) {
    write_message(message, message_size, "Failed to create connection");
    return 1;
  }

  conn->settings.dsn = text_at(record, dsn_offset, conn);
  conn->settings.user = text_at(record, user_offset, conn);
  conn->settings.password = text_at(record, password_offset, conn);
  conn->settings.server = text_at(record, server_offset, conn);
  conn->settings.database = text_at(record, database_offset, conn);
  conn->settings.port = number_at<std::int32_t>(record, port_offset);
  conn->settings.ipv6 = number_at<std::int32_t>(record, ipv6_offset);
  conn->settings.encrypt = number_at<std::int32_t>(record, encrypt_offset);
  // The connect takes the logon timeout in seconds.
  conn->login_timeout =
      static_cast<std::int32_t>(number_at<std::int64_t>(record, timeout_offset) / 1000);

  int result = 1;
  if (conn->settings.port < 0 || conn->settings.port > 65535) {
    write_message(message, message_size,
                  "Failed to connect: 'invalid port number '" +
                      std::to_string(conn->settings.port) + "''");
  } else if (my_connect(conn) != 0) {
    write_message(message, message_size, failure_message(conn));
  } else {
    write_message(message, message_size, "Connected. Server Version: " + conn->pg->server_version);
    my_disconnect(conn);
    conn->connected = 0;
    result = 0;
  }
  release_connection(conn);
  return result;
}

}  // namespace

// `record`: the settings record; `message`: a buffer of `message_size` bytes for a one-line
// result text (cut to fit, always terminated when message_size > 0). Returns 0 when a
// connection could be made, 1 otherwise.
extern "C" [[gnu::visibility("default")]] int driver_test(const void* record, char* message,
                                                          int message_size) {
  if (record == nullptr) {
    copy_out_narrow(message, message_size, "Failed to connect.", narrow_encoding::utf8);
    return 1;
  }
  try {
    return run_test(static_cast<const unsigned char*>(record), message, message_size);
  } catch (...) {
    copy_out_narrow(message, message_size, "Failed to connect.", narrow_encoding::utf8);
    return 1;
  }
}
