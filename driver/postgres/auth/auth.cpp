// Startup and authentication: the StartupMessage, the answers to the server's authentication
// requests, and the ParameterStatus and BackendKeyData messages of the startup phase.
#include "auth.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "handles.h"
#include "md5.h"
#include "protocol_state.h"
#include "scram.h"
#include "trace.h"

namespace {

constexpr std::int32_t protocol_version_3_0 = 196608;  // 3 << 16

enum auth_request : std::int32_t {
  auth_ok = 0,
  auth_cleartext_password = 3,
  auth_md5_password = 5,
  auth_sasl = 10,
  auth_sasl_continue = 11,
  auth_sasl_final = 12,
};

// Sends a message that carries a password or a proof of it: the transport does not dump its
// bytes to the log, and the buffer is wiped once written.
void send_secret(my_connection* conn, std::vector<unsigned char> message, const char* what) {
  // Only the name of what is sent reaches the trace, never the secret itself.
  trace(conn, LOG_DETAIL, "Sending %s", what);
  const bool sent = conn->pg->transport.send_all(message.data(), message.size(), true);
  // The buffer is wiped whether or not the send succeeded, and before any throw, so a failed send
  // leaves no copy of the secret in it.
  OPENSSL_cleanse(message.data(), message.size());
  if (!sent) throw auth_failure(std::string("could not send the ") + what + " to the server");
}

// When a SCRAM exchange was started, the server must first have sent a final message whose
// signature checked out. A server that answers Ok without it has not shown it knows the password,
// so the login is refused.
void accept_authentication_ok(my_connection* conn) {
  const scram_exchange& scram = conn->pg->scram;
  if (scram.active && !scram.server_verified) {
    trace(conn, LOG_ERROR, "AuthenticationOk before the SCRAM exchange was verified");
    throw auth_failure("server accepted the login before proving it knows the password");
  }
  trace(conn, LOG_DETAIL, "Authentication ok");
  conn->pg->authentication_ok = true;
}

void send_cleartext_password(my_connection* conn) {
  // The password goes as a NUL-terminated string in a 'p' message, and send_secret wipes the built
  // message.
  send_secret(conn, msg_builder('p').cstring(conn->pg->password_copy).finish(),
              "cleartext password");
}

void send_md5_password(my_connection* conn, const unsigned char salt[4]) {
  const protocol_state& pg = *conn->pg;
  // The hex answer is wiped as soon as it is copied into the message, which send_secret wipes in
  // turn.
  std::string answer = md5_password_answer(pg.password_copy, pg.user_copy, salt);
  auto message = msg_builder('p').cstring(answer).finish();
  OPENSSL_cleanse(answer.data(), answer.size());
  send_secret(conn, std::move(message), "MD5 password");
}

// SASL: the body holds the server's mechanism names, each NUL-terminated, ended by an empty one.
void start_sasl(my_connection* conn, msg_reader& body) {
  protocol_state& pg = *conn->pg;
  std::vector<std::string_view> offered;
  // The loop stops at the empty name that ends the list, and expect_end then rejects any bytes
  // after it.
  for (std::string_view name = body.cstring(); !name.empty(); name = body.cstring()) {
    trace(conn, LOG_DETAIL, "Try '%s'.", std::string(name).c_str());
    // This is only traced: the name is still collected, and the disabled setting is passed to
    // choose_sasl_mechanism, which then never picks the PLUS mechanism.
    if (name == scram_sha_256_plus && conn->settings.channel_binding_disabled == 1)
      trace(conn, LOG_DETAIL, "Channel Binding Disabled, skip");
    offered.push_back(name);
  }
  body.expect_end();

  const bool tls = pg.transport.tls_active();
  const auto& certificate_hash = pg.transport.server_cert_hash();
  // PLUS needs both a TLS session and the server certificate hash it binds to.
  const auto choice = choose_sasl_mechanism(offered, tls, !certificate_hash.empty(),
                                            conn->settings.channel_binding_disabled == 1);
  if (!choice) {
    // The offered names, comma-separated, go into the error text so the diagnostic shows what the
    // server asked for.
    std::string list;
    for (std::string_view name : offered) {
      if (!list.empty()) list += ", ";
      list += name;
    }
    trace(conn, LOG_ERROR, "Failed to find SCRAM-SHA-256 or SCRAM-SHA-256-PLUS");
    throw auth_failure("none of the server's authentication mechanisms is supported: " + list);
  }
  trace(conn, LOG_DETAIL, "Using %s", std::string(choice->mechanism).c_str());

  // scram_client works on pg.scram, so the exchange state outlives this call; the next two
  // messages pick it up through new scram_client objects.
  scram_client client(pg.scram, pg.password_copy);
  const std::string first =
      client.first_message(pg.user_copy, choice->gs2_header, certificate_hash, make_client_nonce());
  msg_builder message('p');
  // SASLInitialResponse holds the mechanism name, then the length of the client-first-message,
  // then its bytes.
  message.cstring(choice->mechanism)
      .int32(static_cast<std::int32_t>(first.size()))
      .raw(first);
  send_secret(conn, message.finish(), "SASL initial response");
}

void continue_sasl(my_connection* conn, std::string_view server_first) {
  protocol_state& pg = *conn->pg;
  scram_client client(pg.scram, pg.password_copy);
  // Computes the proof from the server's salt, iteration count and nonce. This can take a while,
  // as the server picks the iteration count, capped at 1000000 in scram.cpp.
  std::string final_message = client.handle_server_first(server_first);
  auto message = msg_builder('p').raw(final_message).finish();
  OPENSSL_cleanse(final_message.data(), final_message.size());
  send_secret(conn, std::move(message), "SASL response");
}

void finish_sasl(my_connection* conn, std::string_view server_final) {
  protocol_state& pg = *conn->pg;
  scram_client client(pg.scram, pg.password_copy);
  // A rejected server signature is traced, then the same auth_failure goes on up.
  try {
    client.handle_server_final(server_final);
  } catch (const auth_failure&) {
    trace(conn, LOG_ERROR, "FATAL: Client rejects server SHA256 signature, aborting.");
    throw;
  }
  trace(conn, LOG_DETAIL, "Client SHA256 exchange success.");
}

}  // namespace

std::vector<unsigned char> build_startup_message(std::string_view user, std::string_view database,
                                                 std::string_view client_encoding,
                                                 std::string_view application_name) {
  msg_builder message;
  // Built without a type letter, unlike the 'p' messages: the protocol version comes first, then
  // name/value string pairs.
  message.int32(protocol_version_3_0);
  message.cstring("user").cstring(user);
  message.cstring("database").cstring(database);
  if (!client_encoding.empty()) message.cstring("client_encoding").cstring(client_encoding);
  if (!application_name.empty()) message.cstring("application_name").cstring(application_name);
  // The empty name that ends the parameter list.
  message.byte(0);
  return message.finish();
}

void handle_authentication_request(my_connection* conn, msg_reader& body) {
  // The first int32 of every authentication message says which request it is.
  const std::int32_t request = body.int32();
  trace(conn, LOG_DETAIL, "Authentication request %d", static_cast<int>(request));
  switch (request) {
    case auth_ok:
      // expect_end rejects trailing bytes, so each fixed-size request must match its layout
      // exactly.
      body.expect_end();
      accept_authentication_ok(conn);
      return;
    case auth_cleartext_password:
      body.expect_end();
      send_cleartext_password(conn);
      return;
    case auth_md5_password: {
      unsigned char salt[4];
      // bytes(4) reads the four salt bytes; they are copied out before expect_end checks that
      // nothing follows.
      std::memcpy(salt, body.bytes(sizeof salt), sizeof salt);
      body.expect_end();
      send_md5_password(conn, salt);
      return;
    }
    case auth_sasl:
      start_sasl(conn, body);
      return;
    case auth_sasl_continue:
      // The SASL payload is the whole remainder of the body, with no length prefix.
      continue_sasl(conn, body.rest());
      return;
    case auth_sasl_final:
      finish_sasl(conn, body.rest());
      return;
    default:
      // Kerberos (2), crypt (4), SCM (6), GSSAPI (7, 8), SSPI (9) and anything newer: fail now
      // rather than wait for the server to give up on us.
      trace(conn, LOG_ERROR, "Authentication method %d is not supported",
            static_cast<int>(request));
      throw auth_failure("authentication method " + std::to_string(request) +
                         " requested by the server is not supported");
  }
}
