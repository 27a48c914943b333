// Startup and authentication: the StartupMessage and the answers to the server's
// authentication requests (cleartext, MD5, SCRAM-SHA-256 and SCRAM-SHA-256-PLUS).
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

// The handler of the server's authentication requests, which the message loop calls through
// the protocol state's `authentication` hook (set by the logon for the startup exchange) with
// a reader over the message body. It throws protocol_violation for a malformed message, and
// auth_failure when the exchange cannot go on.
void handle_authentication_request(my_connection* conn, msg_reader& body);
