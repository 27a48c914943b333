// SCRAM-SHA-256 client: hashing helpers, strict Base64, mechanism choice and the exchange.
#include "scram.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace {

// The server chooses how long the client hashes before the login goes on, and no timeout
// applies meanwhile: ten million iterations took about 40 s of CPU in a sanitized build (4 s for
// OpenSSL's own PBKDF2), a million (PostgreSQL's default is 4096) take a tenth of that.
constexpr int max_iterations = 1'000'000;
constexpr std::size_t nonce_random_bytes = 24;  // 32 Base64 characters, no padding

// One deleter type serves both OpenSSL objects; overloading picks the matching free function.
struct mac_deleter {
  void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// An HMAC-SHA-256 context keyed once and reused for any number of messages.
class hmac_sha256_context {
 public:
  hmac_sha256_context(const void* key, std::size_t key_length) {
    // The fetched handle is needed only to create the context and is released when the constructor
    // ends.
    std::unique_ptr<EVP_MAC, mac_deleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) throw auth_failure("HMAC-SHA-256 is not available");
    ctx_.reset(EVP_MAC_CTX_new(mac.get()));
    if (!ctx_) throw auth_failure("HMAC-SHA-256 is not available");
    // A writable array, because OSSL_PARAM_construct_utf8_string takes a non-const pointer.
    char digest_name[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end()};
    // A null key would mean "keep the previous key", so an empty key still needs an address.
    static constexpr unsigned char no_key = 0;
    const auto* key_bytes = key_length == 0 ? &no_key : static_cast<const unsigned char*>(key);
    if (EVP_MAC_init(ctx_.get(), key_bytes, key_length, params) != 1)
      throw auth_failure("HMAC-SHA-256 could not be set up");
    // Marks the key as freshly set, so the first compute uses it without another init.
    keyed_ = true;
  }

  // Each call gives the HMAC of one message under the constructor's key. A failure at any OpenSSL
  // step, or an output that is not 32 bytes, throws auth_failure.
  sha256_hash compute(const void* data, std::size_t length) {
    // Every message after the first restarts the context with the same key.
    if (!keyed_ && EVP_MAC_init(ctx_.get(), nullptr, 0, nullptr) != 1)
      throw auth_failure("HMAC-SHA-256 could not be restarted");
    // From here on the context is used up until the next call restarts it.
    keyed_ = false;
    sha256_hash out{};
    std::size_t out_length = 0;
    if (EVP_MAC_update(ctx_.get(), static_cast<const unsigned char*>(data), length) != 1 ||
        EVP_MAC_final(ctx_.get(), out.data(), &out_length, out.size()) != 1 ||
        out_length != out.size())
      throw auth_failure("HMAC-SHA-256 failed");
    return out;
  }

 private:
  std::unique_ptr<EVP_MAC_CTX, mac_deleter> ctx_;
  bool keyed_ = false;
};

// Overwrites key material when it goes out of scope.
struct wiped_hash {
  sha256_hash value{};
  // This runs on every exit, including when an auth_failure leaves the enclosing function.
  ~wiped_hash() { OPENSSL_cleanse(value.data(), value.size()); }
};

constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns the Base64 digit value, or -1 for '=' and for any character outside the alphabet.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// SCRAM "printable": %x21-2B / %x2D-7E, that is visible ASCII without ','.
bool is_printable_nonce(std::string_view s) {
  // Every character must be from 0x21 to 0x7E and not a comma. An empty string passes here, so
  // callers check for emptiness themselves.
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x21 && c <= 0x7E && c != ','; });
}

// Cuts "<letter>=<value>" off the front of text. The value runs to the next ',' (which is
// consumed) or, for the last attribute, to the end of the text, which must then be reached.
std::optional<std::string_view> take_attribute(std::string_view& text, char letter, bool last) {
  // Example: on "r=abc,s=xyz" with letter 'r' and last false, the value is "abc" and text becomes
  // "s=xyz". With last true, "i=4096" gives "4096", but "i=4096,x=1" fails.
  if (text.size() < 2 || text[0] != letter || text[1] != '=') return std::nullopt;
  text.remove_prefix(2);
  const auto comma = text.find(',');
  if (last) {
    if (comma != std::string_view::npos) return std::nullopt;
    std::string_view value = text;
    text = {};
    return value;
  }
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view value = text.substr(0, comma);
  text.remove_prefix(comma + 1);
  return value;
}

}  // namespace

sha256_hash sha256_digest(const void* data, std::size_t length) {
  sha256_hash out{};
  unsigned int out_length = 0;
  // A one-shot SHA-256; any output length other than 32 bytes counts as failure.
  if (EVP_Digest(data, length, out.data(), &out_length, EVP_sha256(), nullptr) != 1 ||
      out_length != out.size())
    throw auth_failure("SHA-256 failed");
  return out;
}

sha256_hash hmac_sha256(const void* key, std::size_t key_length, const void* data,
                        std::size_t length) {
  // Uses a fresh context per call; scram_hi keeps one instead, since it computes many HMACs under
  // one key.
  return hmac_sha256_context(key, key_length).compute(data, length);
}

sha256_hash scram_hi(std::string_view password, const unsigned char* salt,
                     std::size_t salt_length, int iterations) {
  // Zero or negative counts are refused before any hashing.
  if (iterations < 1) throw auth_failure("SCRAM iteration count must be positive");
  hmac_sha256_context prf(password.data(), password.size());

  // U1 = HMAC(password, salt + INT(1)); Ui = HMAC(password, Ui-1); result = U1 ^ ... ^ Un
  std::vector<unsigned char> first(salt, salt + salt_length);
  // INT(1) is the big-endian block index 1; one 32-byte block is all a SHA-256 output needs.
  first.insert(first.end(), {0, 0, 0, 1});
  wiped_hash u, result;
  u.value = prf.compute(first.data(), first.size());
  result.value = u.value;
  // The loop runs iterations - 1 times, so 4096 iterations compute 4096 HMACs in all.
  for (int i = 1; i < iterations; ++i) {
    u.value = prf.compute(u.value.data(), u.value.size());
    for (std::size_t k = 0; k < result.value.size(); ++k) result.value[k] ^= u.value[k];
  }
  // The result is copied out; both locals are wiped as they go out of scope.
  return result.value;
}

sha256_hash scram_client_key(const sha256_hash& salted_password) {
  static constexpr std::string_view label = "Client Key";
  // ClientKey is the HMAC of the fixed label under the salted password; scram_server_key differs
  // only in its label.
  return hmac_sha256(salted_password.data(), salted_password.size(), label.data(), label.size());
}

sha256_hash scram_server_key(const sha256_hash& salted_password) {
  static constexpr std::string_view label = "Server Key";
  return hmac_sha256(salted_password.data(), salted_password.size(), label.data(), label.size());
}

std::string base64_encode(const void* data, std::size_t length) {
  const auto* in = static_cast<const unsigned char*>(data);
  std::string out;
  // Four characters per started group of three bytes: 24 bytes give 32, and 25 give 36.
  out.reserve((length + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(base64_alphabet[(v >> shift) & 0x3F]);
  }
  const std::size_t left = length - i;
  // A tail of one byte gives two digits and "=="; one 0x41 byte encodes as "QQ==". A tail of two
  // bytes gives three digits and "=".
  if (left > 0) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    if (left == 2) v |= std::uint32_t{in[i + 1]} << 8;
    out.push_back(base64_alphabet[(v >> 18) & 0x3F]);
    out.push_back(base64_alphabet[(v >> 12) & 0x3F]);
    out.push_back(left == 2 ? base64_alphabet[(v >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
  // Only padded text whose length is a multiple of four is accepted; the empty text decodes to an
  // empty vector.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // The length check above means a non-empty text has at least four characters, so text[size - 2]
  // exists.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

  std::vector<unsigned char> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool final_group = i + 4 == text.size();
    // Padding digits are not read; they count as zero bits in the group.
    const std::size_t digits = final_group ? 4 - padding : 4;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int d = 0;
      if (k < digits) {
        d = base64_value(text[i + k]);
        if (d < 0) return std::nullopt;  // also catches '=' anywhere but the end
      }
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    // The bits beyond the encoded bytes must be zero (one encoding per byte string).
    if ((padding == 1 && final_group && (v & 0xFF) != 0) ||
        (padding == 2 && final_group && (v & 0xFFFF) != 0))
      return std::nullopt;
    // Example: "QQ==" gives a v whose low sixteen bits are zero and decodes to the one byte 0x41.
    // "QR==" leaves a set bit there and was refused above.
    out.push_back(static_cast<unsigned char>(v >> 16));
    // Three digits yield two bytes, and two digits yield one byte.
    if (digits >= 3) out.push_back(static_cast<unsigned char>(v >> 8));
    if (digits == 4) out.push_back(static_cast<unsigned char>(v));
  }
  return out;
}

// Only ',' and '=' are escaped, as "=2C" and "=3D": "a,b=c" becomes "a=2Cb=3Dc".
std::string scram_escape_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == ',')
      out += "=2C";
    else if (c == '=')
      out += "=3D";
    else
      out.push_back(c);
  }
  return out;
}

std::string make_client_nonce() {
  unsigned char random[nonce_random_bytes];
  // A failing random generator stops the login rather than send a predictable nonce.
  if (RAND_bytes(random, sizeof random) != 1)
    throw auth_failure("could not generate a random SCRAM nonce");
  return base64_encode(random, sizeof random);
}

std::optional<sasl_choice> choose_sasl_mechanism(const std::vector<std::string_view>& offered,
                                                 bool tls_active, bool have_certificate_hash,
                                                 bool binding_disabled) {
  const auto is_offered = [&](std::string_view name) {
    return std::find(offered.begin(), offered.end(), name) != offered.end();
  };
  // The order of checks sets the preference: PLUS when it is offered and can bind, otherwise plain
  // SCRAM-SHA-256, otherwise nothing.
  const bool plus_offered = is_offered(scram_sha_256_plus);
  if (plus_offered && tls_active && have_certificate_hash && !binding_disabled)
    return sasl_choice{scram_sha_256_plus, "p=tls-server-end-point,,", true};
  if (!is_offered(scram_sha_256)) return std::nullopt;
  // "y" tells a server that did not offer binding that the client would have bound; a server
  // that did offer it would take "y" for a downgrade attack, so it gets "n".
  const bool client_could_bind = tls_active && !binding_disabled && !plus_offered;
  return sasl_choice{scram_sha_256, client_could_bind ? "y,," : "n,,", false};
}

// The stage is derived from the shared flags rather than stored. auth_message is empty until the
// server-first-message is handled and is cleared again after verification, which is why verified
// is tested before it.
scram_client::stage scram_client::current() const {
  if (!state_.active) return stage::idle;
  if (state_.failed) return stage::failed;
  if (state_.server_verified) return stage::verified;
  if (state_.auth_message.empty()) return stage::awaiting_server_first;
  return stage::awaiting_server_final;
}

// Always throws. The salted password is wiped first and failed stays set, so any later call sees
// stage::failed and is refused as out of order.
void scram_client::fail(const std::string& reason) {
  OPENSSL_cleanse(state_.salted_password, sizeof state_.salted_password);
  state_.failed = true;
  throw auth_failure(reason);
}

std::string scram_client::first_message(std::string_view user, std::string_view gs2_header,
                                         const std::vector<unsigned char>& binding_data,
                                         std::string client_nonce) {
  // Starts over from an empty state, so an earlier exchange leaves nothing behind.
  state_ = scram_exchange{};
  state_.active = true;
  if (client_nonce.empty() || !is_printable_nonce(client_nonce))
    fail("SCRAM client nonce is not printable");
  // Only a "p=" header carries certificate data into the c= attribute. For "n,," the binding input
  // is the header alone, which encodes as "biws".
  state_.channel_binding_used = gs2_header.starts_with("p=");

  std::string binding_input(gs2_header);
  if (state_.channel_binding_used) binding_input.append(binding_data.begin(), binding_data.end());
  state_.channel_binding = base64_encode(binding_input.data(), binding_input.size());

  // Example: user "a,b" with nonce N gives "n=a=2Cb,r=N". This bare message, without the GS2
  // header, is what later enters auth_message.
  state_.client_first_bare = "n=" + scram_escape_name(user) + ",r=" + client_nonce;
  state_.client_nonce = std::move(client_nonce);
  return std::string(gs2_header) + state_.client_first_bare;
}

std::string scram_client::handle_server_first(std::string_view server_first) {
  // Runs only once per first_message: after it, auth_message is non-empty and the stage moves on.
  if (current() != stage::awaiting_server_first)
    fail("SCRAM server-first-message arrived out of order");

  std::string_view rest = server_first;
  // Attributes must come in the order r, s, i with nothing after i; a leading mandatory extension
  // is refused.
  if (rest.starts_with("m="))
    fail("SCRAM server-first-message requires an extension that is not supported");
  const auto nonce = take_attribute(rest, 'r', false);
  if (!nonce) fail("SCRAM server-first-message: nonce attribute (r=) missing or malformed");
  const auto salt_text = take_attribute(rest, 's', false);
  if (!salt_text) fail("SCRAM server-first-message: salt attribute (s=) missing or malformed");
  const auto iterations_text = take_attribute(rest, 'i', true);
  if (!iterations_text)
    fail("SCRAM server-first-message: iteration attribute (i=) missing, malformed or followed "
         "by unexpected data");

  // The server nonce must be strictly longer than the client's, start with it, and use only
  // printable characters.
  if (nonce->size() <= state_.client_nonce.size() || !nonce->starts_with(state_.client_nonce) ||
      !is_printable_nonce(*nonce))
    fail("SCRAM server nonce does not extend the client nonce");
  const auto salt = base64_decode(*salt_text);
  // An empty salt is refused as well as bad Base64.
  if (!salt || salt->empty()) fail("SCRAM salt is not valid Base64");
  int iterations = 0;
  const char* first = iterations_text->data();
  const char* last = first + iterations_text->size();
  const auto [end, ec] = std::from_chars(first, last, iterations);
  // from_chars takes no '+' or spaces, and end must reach last: "4096" passes, while "+4096",
  // "4096 " and "1000001" do not.
  if (ec != std::errc{} || end != last || iterations < 1 || iterations > max_iterations)
    fail("SCRAM iteration count is not a positive number up to 1000000");

  // Every intermediate key is wiped on return or throw.
  wiped_hash salted, client_key, stored_key, signature;
  salted.value = scram_hi(password_, salt->data(), salt->size(), iterations);
  client_key.value = scram_client_key(salted.value);
  stored_key.value = sha256_digest(client_key.value.data(), client_key.value.size());

  // The client-final-message without its proof; the proof signs this text as part of auth_message.
  std::string final_message = "c=" + state_.channel_binding + ",r=" + std::string(*nonce);
  state_.server_first = std::string(server_first);
  // auth_message joins client-first-bare, the server's message as received and this unproved final
  // message, separated by commas; both signatures cover it.
  state_.auth_message = state_.client_first_bare + "," + state_.server_first + "," + final_message;
  signature.value = hmac_sha256(stored_key.value.data(), stored_key.value.size(),
                                state_.auth_message.data(), state_.auth_message.size());

  sha256_hash proof;
  // ClientProof is ClientKey XOR ClientSignature, byte by byte over 32 bytes.
  for (std::size_t k = 0; k < proof.size(); ++k) proof[k] = client_key.value[k] ^ signature.value[k];
  // The salted password is kept in the shared state, as the only input the server-key check still
  // needs after this call.
  std::copy(salted.value.begin(), salted.value.end(), state_.salted_password);
  final_message += ",p=" + base64_encode(proof.data(), proof.size());
  return final_message;
}

void scram_client::handle_server_final(std::string_view server_final) {
  // Requires a handled server-first-message and no earlier verdict.
  if (current() != stage::awaiting_server_final)
    fail("SCRAM server-final-message arrived out of order");

  std::string_view rest = server_final;
  if (rest.starts_with("e=")) {
    // For "e=invalid-proof,x" the reported text is "invalid-proof".
    std::string_view error = rest.substr(2);
    error = error.substr(0, error.find(','));
    fail("the server rejected the SCRAM exchange: " + std::string(error));
  }
  // Apart from e=, the message may hold only the v= attribute.
  const auto verifier_text = take_attribute(rest, 'v', true);
  if (!verifier_text)
    fail("SCRAM server-final-message: verifier attribute (v=) missing, malformed or followed "
         "by unexpected data");
  const auto verifier = base64_decode(*verifier_text);
  if (!verifier) fail("SCRAM server signature is not valid Base64");

  wiped_hash salted, server_key, signature;
  std::copy(std::begin(state_.salted_password), std::end(state_.salted_password),
            salted.value.begin());
  server_key.value = scram_server_key(salted.value);
  signature.value = hmac_sha256(server_key.value.data(), server_key.value.size(),
                                state_.auth_message.data(), state_.auth_message.size());
  // The length is checked first because CRYPTO_memcmp compares a fixed count; the comparison time
  // does not depend on where the bytes differ.
  if (verifier->size() != signature.value.size() ||
      CRYPTO_memcmp(verifier->data(), signature.value.data(), signature.value.size()) != 0)
    fail("server signature does not match: the server could not prove it knows the password");

  // Verified: keep only the outcome.
  OPENSSL_cleanse(state_.salted_password, sizeof state_.salted_password);
  // Once verified, current() reports verified, so a repeated server-final-message is refused as
  // out of order. accept_authentication_ok reads server_verified.
  state_.client_first_bare.clear();
  state_.server_first.clear();
  state_.auth_message.clear();
  state_.client_nonce.clear();
  state_.server_verified = true;
}
