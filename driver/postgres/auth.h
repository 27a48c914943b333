// Startup and authentication: the StartupMessage, the answers to the server's authentication
// requests (cleartext, MD5, SCRAM-SHA-256 and SCRAM-SHA-256-PLUS), and the ParameterStatus and
// BackendKeyData messages that arrive during startup.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wire.h"

struct my_connection;

// The StartupMessage for protocol 3.0; client_encoding and application_name are left out when
// empty.
std::vector<unsigned char> build_startup_message(std::string_view user, std::string_view database,
                                                 std::string_view client_encoding,
                                                 std::string_view application_name);

// Message handlers, called by the message loop with a reader over the message body (after the
// type byte and the length). They throw protocol_violation for a malformed message, and
// auth_failure when the exchange cannot go on.
void handle_authentication_request(my_connection* conn, msg_reader& body);
void handle_parameter_status(my_connection* conn, msg_reader& body);
void handle_backend_key_data(my_connection* conn, msg_reader& body);

// The authentication exchange cannot go on (method not supported, bad SCRAM data, failed
// server signature). The message text becomes an 08001 diagnostic on the connection.
struct auth_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
