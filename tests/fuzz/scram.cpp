// The SCRAM client's handling of the server's messages: a server-first-message, then a
// server-final-message, for an exchange started with a fixed client nonce (so that saved inputs
// can extend it). The input holds the two messages separated by a zero byte; its first byte
// picks the GS2 header the exchange announced.
//
// Properties: the client answers a server-first-message with a client-final-message that
// carries the server's nonce and a proof; it accepts a server-final-message only after that;
// once it has thrown, the exchange stays failed; and strict Base64 decoding round-trips.
#include <string>

#include "fuzz_targets.h"
#include "protocol_state.h"
#include "scram.h"

namespace {

constexpr std::string_view client_nonce = "rOprNGfwEbeRWgbNEkqO";
constexpr std::string_view gs2_headers[] = {"n,,", "y,,", "p=tls-server-end-point,,"};

}  // namespace

int fuzz_scram(const std::uint8_t* data, std::size_t size) {
  fuzz_input in(data, size);
  const std::string_view gs2 = gs2_headers[in.byte() % std::size(gs2_headers)];
  const std::string_view server_first = in.until_zero();
  const std::string_view server_final = in.rest();

  // Strict Base64 has one spelling per value: what it decodes encodes back to the same text.
  if (const auto decoded = base64_decode(server_first))
    require(base64_encode(decoded->data(), decoded->size()) == server_first,
            "Base64 that decodes is the encoding of what it decodes to");

  scram_exchange state;
  scram_client client(state, "pencil");
  client.first_message("user", gs2, {0x01, 0x02, 0x03}, std::string(client_nonce));
  try {
    const std::string final_message = client.handle_server_first(server_first);
    require(final_message.starts_with("c="), "the client-final-message starts with the binding");
    require(final_message.find(",r=" + std::string(client_nonce)) != std::string::npos,
            "the client-final-message carries the combined nonce");
    require(final_message.find(",p=") != std::string::npos, "the client-final-message carries a proof");
  } catch (const auth_failure&) {
    require(state.failed, "a rejected server-first-message fails the exchange");
    return 0;
  }
  try {
    client.handle_server_final(server_final);
    require(state.server_verified, "an accepted server-final-message verifies the server");
  } catch (const auth_failure&) {
    require(state.failed && !state.server_verified, "a rejected server-final-message fails the exchange");
  }
  return 0;
}
