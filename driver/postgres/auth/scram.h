// SCRAM-SHA-256 client (RFC 5802, RFC 7677) with optional tls-server-end-point channel binding
// (RFC 5929), plus the hashing and Base64 pieces it is built from.
//
// scram_client is a strict state machine over the connection's scram_exchange record:
//   idle --first_message--> awaiting server-first --handle_server_first--> awaiting server-final
//        --handle_server_final--> verified
// Any step out of order, any malformed server message and any failed check throws
// auth_failure and leaves the exchange failed, so that a later AuthenticationOk is refused.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth.h"
#include "protocol_state.h"

using sha256_hash = std::array<unsigned char, 32>;

sha256_hash sha256_digest(const void* data, std::size_t length);
sha256_hash hmac_sha256(const void* key, std::size_t key_length, const void* data,
                        std::size_t length);
// Hi(password, salt, iterations) of RFC 5802: PBKDF2 with HMAC-SHA-256 and one output block.
// iterations must be at least 1.
sha256_hash scram_hi(std::string_view password, const unsigned char* salt,
                     std::size_t salt_length, int iterations);
// HMAC(SaltedPassword, "Client Key") and HMAC(SaltedPassword, "Server Key").
sha256_hash scram_client_key(const sha256_hash& salted_password);
sha256_hash scram_server_key(const sha256_hash& salted_password);

// Standard Base64 (RFC 4648) with padding and without line breaks.
std::string base64_encode(const void* data, std::size_t length);
// Strict decoding: the length must be a multiple of four, only alphabet characters, at most two
// '=' and only at the end, and unused bits of the last character zero. nullopt otherwise.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text);

// A SCRAM saslname: ',' becomes "=2C" and '=' becomes "=3D".
std::string scram_escape_name(std::string_view name);

// A fresh client nonce: random bytes from the OpenSSL generator, Base64-encoded (printable,
// never a ','). Throws auth_failure when the generator fails.
std::string make_client_nonce();

inline constexpr std::string_view scram_sha_256 = "SCRAM-SHA-256";
inline constexpr std::string_view scram_sha_256_plus = "SCRAM-SHA-256-PLUS";

struct sasl_choice {
  std::string_view mechanism;
  std::string gs2_header;  // "n,,", "y,," or "p=tls-server-end-point,,"
  bool channel_binding = false;
};

// Picks the mechanism among those the server offers. The PLUS variant is taken when it is
// offered, TLS is active, the server certificate's hash is known and binding is not disabled.
// Otherwise plain SCRAM-SHA-256, announcing "y" (client could bind, server did not offer it)
// when TLS is active, PLUS was not offered and binding is not disabled, else "n".
std::optional<sasl_choice> choose_sasl_mechanism(const std::vector<std::string_view>& offered,
                                                 bool tls_active, bool have_certificate_hash,
                                                 bool binding_disabled);

class scram_client {
 public:
  scram_client(scram_exchange& state, std::string_view password)
      : state_(state), password_(password) {}

  // Starts a new exchange (discarding any earlier one) and returns the client-first-message.
  // binding_data is the certificate hash for the "p=" header and ignored otherwise.
  std::string first_message(std::string_view user, std::string_view gs2_header,
                            const std::vector<unsigned char>& binding_data,
                            std::string client_nonce);
  // Checks the server-first-message and returns the client-final-message.
  std::string handle_server_first(std::string_view server_first);
  // Checks the server-final-message; returns normally only when the server proved that it
  // knows the password.
  void handle_server_final(std::string_view server_final);

 private:
  enum class stage { idle, awaiting_server_first, awaiting_server_final, verified, failed };
  stage current() const;
  [[noreturn]] void fail(const std::string& reason);

  scram_exchange& state_;
  std::string_view password_;
};
