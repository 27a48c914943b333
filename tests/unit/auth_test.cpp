// Startup and authentication: MD5, Base64, the SCRAM client, mechanism choice, the StartupMessage
// and the message handlers driven over a socketpair.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "auth.h"
#include "handles.h"
#include "md5.h"
#include "postgres_state_machine.h"
#include "protocol_state.h"
#include "scram.h"

namespace {

using bytes = std::vector<unsigned char>;

// Lowercase hex, two digits per byte with the high nibble first, so the byte 0xfe becomes "fe".
std::string to_hex(const unsigned char* p, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(digits[p[i] >> 4]);
    s.push_back(digits[p[i] & 0x0F]);
  }
  return s;
}

// Hashes the whole text in a single update and returns the digest as hex.
std::string md5_of(std::string_view text) { return md5_hex(md5_hasher().update(text).finish()); }

// --- MD5 ---------------------------------------------------------------------------------------

TEST(Md5, Rfc1321TestSuite) {
  // Each pair is an input and its expected hex digest; the 80-byte input is longer than one
  // 64-byte MD5 block.
  const std::pair<const char*, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : suite) EXPECT_EQ(md5_of(input), digest) << input;
}

TEST(Md5, PiecewiseUpdatesAcrossBlockBoundariesGiveTheSameDigest) {
  const std::string text =
      "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  md5_hasher h;
  // Piece sizes run 1, 2, ..., 13 because piece % 13 + 1 counts upward; after 1 through 10 the
  // offset is 55, so the 11-byte piece covers bytes 55 to 65 and crosses the 64-byte block
  // boundary.
  for (std::size_t at = 0, piece = 1; at < text.size(); at += piece, piece = piece % 13 + 1)
    h.update(std::string_view(text).substr(at, piece));
  EXPECT_EQ(md5_hex(h.finish()), "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5, PostgresPasswordAnswer) {
  const unsigned char salt[4] = {0x01, 0x02, 0x03, 0x04};
  // The answer is "md5" followed by 32 hex digits, 35 characters in all.
  EXPECT_EQ(md5_password_answer("secret", "alice", salt), "md2159190e4bb6e0c2d7f1d457d9eee2ff0");
  // An empty password hashes the user name alone.
  const unsigned char salt2[4] = {0xde, 0xad, 0xbe, 0xef};
  EXPECT_EQ(md5_password_answer("", "alice", salt2), "md18736a690e805ee9c9528e35bd467ff72");
}

// --- hashing and Base64 -----------------------------------------------------------------------

TEST(ScramPieces, HmacWithAnEmptyKey) {
  // HMAC-SHA-256 of an empty message under an empty key, with both lengths given as zero.
  const sha256_hash h = hmac_sha256("", 0, "", 0);
  EXPECT_EQ(to_hex(h.data(), h.size()),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(ScramPieces, Base64EncodesWithPadding) {
  EXPECT_EQ(base64_encode("", 0), "");
  EXPECT_EQ(base64_encode("f", 1), "Zg==");
  EXPECT_EQ(base64_encode("fo", 2), "Zm8=");
  EXPECT_EQ(base64_encode("foo", 3), "Zm9v");
  EXPECT_EQ(base64_encode("foobar", 6), "Zm9vYmFy");
  const unsigned char high[] = {0xfb, 0xff};
  // 0xfb 0xff is 111110 111111 1111, so the groups 62 and 63 give '+' and '/', and the last four
  // bits padded with zeros give 60, which is '8'.
  EXPECT_EQ(base64_encode(high, 2), "+/8=");
}

TEST(ScramPieces, Base64DecodesStrictly) {
  struct row {
    const char* text;
    std::optional<std::string> expected;
  };
  // A row with nullopt must be rejected; "Zh==" is rejected because 'h' leaves the unused bits
  // 0001, while "Zg==" leaves 0000 and decodes to "f".
  const row table[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9vYmFy", std::string("foobar")},
      {"+/8=", std::string("\xfb\xff")},
      {"Zm9", std::nullopt},        // length not a multiple of four
      {"Zm9*", std::nullopt},       // character outside the alphabet
      {"Zm 9", std::nullopt},       // blank
      {"Z===", std::nullopt},       // three padding characters
      {"Zg=a", std::nullopt},       // padding in the middle of the last group
      {"Zg==Zm9v", std::nullopt},   // padding before the end
      {"Zh==", std::nullopt},       // non-zero unused bits
      {"Zm9=", std::nullopt},       // non-zero unused bits
      {"Zm9v\n", std::nullopt},     // line break
  };
  for (const auto& r : table) {
    const auto decoded = base64_decode(r.text);
    if (!r.expected) {
      EXPECT_FALSE(decoded.has_value()) << r.text;
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << r.text;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *r.expected) << r.text;
  }
}

TEST(ScramPieces, NameEscaping) {
  // Each ',' becomes "=2C" and each '=' becomes "=3D"; the other characters are kept as they are.
  EXPECT_EQ(scram_escape_name("a,b=c"), "a=2Cb=3Dc");
  EXPECT_EQ(scram_escape_name("plain"), "plain");
}

TEST(ScramPieces, ClientNoncesArePrintableAndFresh) {
  // A nonce must have no comma, because commas separate the attributes of a SCRAM message, and two
  // calls must not return the same nonce.
  const std::string a = make_client_nonce(), b = make_client_nonce();
  EXPECT_GE(a.size(), 24u);
  EXPECT_EQ(a.find(','), std::string::npos);
  EXPECT_NE(a, b);
}

// --- mechanism choice -------------------------------------------------------------------------

TEST(SaslChoice, Table) {
  const std::vector<std::string_view> both = {"SCRAM-SHA-256-PLUS", "SCRAM-SHA-256"};
  const std::vector<std::string_view> plain = {"SCRAM-SHA-256"};
  const std::vector<std::string_view> plus_only = {"SCRAM-SHA-256-PLUS"};
  struct row {
    // tls says the connection uses TLS, hash says a certificate hash is available, and disabled
    // says the user turned channel binding off.
    const std::vector<std::string_view>* offered;
    bool tls, hash, disabled;
    const char* mechanism;  // null: none usable
    const char* header;
  };
  // PLUS with "p=tls-server-end-point,," is chosen only when it is offered and TLS, a hash and no
  // disabling all hold; "y,," means we could bind but the server offers no PLUS; an offer of PLUS
  // alone without binding leaves nothing usable.
  const row table[] = {
      {&both, true, true, false, "SCRAM-SHA-256-PLUS", "p=tls-server-end-point,,"},
      {&both, true, true, true, "SCRAM-SHA-256", "n,,"},   // binding disabled by the user
      {&both, true, false, false, "SCRAM-SHA-256", "n,,"},  // no certificate hash to bind to
      {&both, false, true, false, "SCRAM-SHA-256", "n,,"},  // PLUS never without TLS
      {&plain, true, true, false, "SCRAM-SHA-256", "y,,"},  // we could bind, the server can't
      {&plain, true, true, true, "SCRAM-SHA-256", "n,,"},
      {&plain, false, false, false, "SCRAM-SHA-256", "n,,"},
      {&plus_only, true, true, true, nullptr, nullptr},
      {&plus_only, false, false, false, nullptr, nullptr},
  };
  for (const auto& r : table) {
    const auto c = choose_sasl_mechanism(*r.offered, r.tls, r.hash, r.disabled);
    SCOPED_TRACE(testing::Message() << r.offered->size() << " offered, tls=" << r.tls
                                    << " hash=" << r.hash << " disabled=" << r.disabled);
    if (r.mechanism == nullptr) {
      EXPECT_FALSE(c.has_value());
      continue;
    }
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->mechanism, r.mechanism);
    EXPECT_EQ(c->gs2_header, r.header);
    // The channel_binding flag must be true exactly when the header starts with "p=".
    EXPECT_EQ(c->channel_binding, std::string_view(r.header).starts_with("p="));
  }
  // Neither SCRAM-SHA-1 nor OAUTHBEARER is usable, so there is no choice even with TLS and a hash.
  EXPECT_FALSE(choose_sasl_mechanism({"SCRAM-SHA-1", "OAUTHBEARER"}, true, true, false));
}

// --- SCRAM state machine ----------------------------------------------------------------------

constexpr const char* rfc_client_nonce = "rOprNGfwEbeRWgbNEkqO";
// The server's nonce extends the client's, followed by a Base64 salt and an iteration count of
// 4096.
constexpr const char* rfc_server_first =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
// "biws" is the Base64 of the header "n,,", and p= is the client proof.
constexpr const char* rfc_client_final =
    "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
    "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
constexpr const char* rfc_server_final = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";

// An exchange of RFC 7677's example that has reached the server-final step.
struct rfc_exchange {
  // state is declared before client, so it is constructed first and is ready when client is built
  // from it.
  scram_exchange state;
  scram_client client{state, "pencil"};
  rfc_exchange() {
    // The header "n,," with empty channel-binding data and a fixed nonce makes the messages match
    // the expected texts.
    client.first_message("user", "n,,", {}, rfc_client_nonce);
    client.handle_server_first(rfc_server_first);
  }
};

TEST(ScramClient, Rfc7677ExampleEndToEnd) {
  scram_exchange state;
  scram_client client(state, "pencil");
  EXPECT_EQ(client.first_message("user", "n,,", {}, rfc_client_nonce),
            "n,,n=user,r=rOprNGfwEbeRWgbNEkqO");
  EXPECT_EQ(client.handle_server_first(rfc_server_first), rfc_client_final);
  // The flag stays false until a server-final signature has been checked.
  EXPECT_FALSE(state.server_verified);
  EXPECT_NO_THROW(client.handle_server_final(rfc_server_final));
  EXPECT_TRUE(state.server_verified);
  // Nothing may follow a completed exchange.
  EXPECT_THROW(client.handle_server_final(rfc_server_final), auth_failure);
}

TEST(ScramClient, ServerFirstRejections) {
  const std::string ours = rfc_client_nonce;
  const std::string good_tail = ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
  // Accepted only in the order r, s, i with nothing after: r must extend our nonce by at least one
  // character, s must be non-empty, strict Base64, and i a positive decimal with no trailing
  // characters; 4096 passes while 1000001 and an overflowing value are refused.
  const std::string rejected[] = {
      "r=" + ours + good_tail,                       // the server added nothing to our nonce
      "r=xyz" + ours + "abc" + good_tail,            // ours is not a prefix
      "r=rOprNGfwEbeRWgbNEkqXabc" + good_tail,       // last character of ours changed
      "r=" + ours + "abc,s=W22ZaJ0SNY7soEsUEjb6gQ=,i=4096",  // bad Base64 salt
      "r=" + ours + "abc,s=,i=4096",                        // empty salt
      "r=" + ours + "abc,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=0",
      "r=" + ours + "abc,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=abc",
      "r=" + ours + "abc,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096x",
      "r=" + ours + "abc,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=1000001",
      "r=" + ours + "abc,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=99999999999999999999",
      "r=" + ours + "abc,i=4096",                                       // missing salt
      "r=" + ours + "abc,i=4096,s=W22ZaJ0SNY7soEsUEjb6gQ==",            // out of order
      "s=W22ZaJ0SNY7soEsUEjb6gQ==,r=" + ours + "abc,i=4096",            // out of order
      "r=" + ours + "abc,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096,x=extra",    // trailing garbage
      "r=" + ours + "abc,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096,",           // trailing comma
      "m=ext,r=" + ours + "abc" + good_tail,                            // mandatory extension
      "r=" + ours + "abc,s=W22ZaJ0SNY7soEsUEjb6gQ==",                   // missing iterations
      "",
  };
  for (const auto& text : rejected) {
    scram_exchange state;
    scram_client client(state, "pencil");
    client.first_message("user", "n,,", {}, rfc_client_nonce);
    EXPECT_THROW(client.handle_server_first(text), auth_failure) << text;
    // Each rejection also marks the shared exchange state as failed.
    EXPECT_TRUE(state.failed) << text;
  }
}

TEST(ScramClient, ServerFinalWithTheWrongSignatureIsRejected) {
  rfc_exchange x;
  // The RFC signature with its first character changed.
  EXPECT_THROW(x.client.handle_server_final("v=7rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="),
               auth_failure);
  // A signature that does not match leaves the server unverified.
  EXPECT_FALSE(x.state.server_verified);
}

TEST(ScramClient, ServerFinalErrorCarriesTheServersText) {
  rfc_exchange x;
  try {
    x.client.handle_server_final("e=invalid-proof");
    FAIL() << "an e= attribute must fail the exchange";
  } catch (const auth_failure& e) {
    // The exception text must contain the value of the server's e= attribute.
    EXPECT_NE(std::string(e.what()).find("invalid-proof"), std::string::npos) << e.what();
  }
}

TEST(ScramClient, MalformedServerFinalIsRejected) {
  // Refused: an empty message, an empty v=, a signature missing its padding, an extra attribute,
  // and a wrong attribute name.
  for (const char* text : {"", "v=", "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4",
                           "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=,x=1",
                           "x=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="}) {
    rfc_exchange x;
    EXPECT_THROW(x.client.handle_server_final(text), auth_failure) << text;
  }
}

TEST(ScramClient, StepsOutOfOrderAreRejected) {
  scram_exchange state;
  scram_client client(state, "pencil");
  // server-first is refused before first_message, and server-final is refused before server-first.
  EXPECT_THROW(client.handle_server_first(rfc_server_first), auth_failure);
  client.first_message("user", "n,,", {}, rfc_client_nonce);
  EXPECT_THROW(client.handle_server_final(rfc_server_final), auth_failure);
}

TEST(ScramClient, ChannelBindingInputCarriesTheHeaderAndTheCertificateHash) {
  // Bytes 0x00 and 0xff show that the hash is carried as raw binary.
  const bytes hash = {0x00, 0x11, 0xfe, 0xff};
  scram_exchange state;
  scram_client client(state, "pencil");
  // The user name "u,=" is escaped to "u=2C=3D" inside n=.
  EXPECT_EQ(client.first_message("u,=", "p=tls-server-end-point,,", hash, rfc_client_nonce),
            "p=tls-server-end-point,,n=u=2C=3D,r=rOprNGfwEbeRWgbNEkqO");
  const std::string final_message = client.handle_server_first(rfc_server_first);
  // For "p=" the c= attribute carries the Base64 of the header followed by the raw certificate
  // hash bytes.
  std::string input = "p=tls-server-end-point,,";
  input.append(hash.begin(), hash.end());
  EXPECT_EQ(final_message.substr(0, final_message.find(",r=")),
            "c=" + base64_encode(input.data(), input.size()));

  scram_exchange state_y;
  scram_client client_y(state_y, "pencil");
  client_y.first_message("user", "y,,", hash, rfc_client_nonce);
  // With "y,," no binding takes place, so c= is the Base64 of "y,," alone, "eSws", and the hash is
  // not appended.
  EXPECT_TRUE(client_y.handle_server_first(rfc_server_first).starts_with("c=eSws,r="));
}

// --- StartupMessage ---------------------------------------------------------------------------

bytes startup_bytes(std::initializer_list<const char*> strings) {
  // Protocol version 3.0 as the big-endian Int32 0x00030000.
  bytes body = {0x00, 0x03, 0x00, 0x00};
  // Each string is copied with its terminating NUL, and the extra zero byte after the loop ends
  // the list.
  for (const char* s : strings) body.insert(body.end(), s, s + std::strlen(s) + 1);
  body.push_back(0);
  // The length, then the body, written into a buffer of the final size: g++ 12 at -O2 takes
  // an insert that grows a four-byte vector for a copy out of bounds (-Warray-bounds).
  const auto n = static_cast<std::uint32_t>(body.size() + 4);
  bytes out(body.size() + 4);
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(n >> (24 - 8 * i));
  std::copy(body.begin(), body.end(), out.begin() + 4);
  return out;
}

TEST(StartupMessage, Bytes) {
  const bytes without = build_startup_message("bob", "shop", "UTF8", "");
  EXPECT_EQ(without,
            startup_bytes({"user", "bob", "database", "shop", "client_encoding", "UTF8"}));
  // 8 + 5 + 4 + 9 + 5 + 16 + 5 + 1
  EXPECT_EQ(without.size(), 53u);

  // application_name is present only when non-empty, and an empty encoding leaves out
  // client_encoding.
  EXPECT_EQ(build_startup_message("bob", "shop", "UTF8", "reports"),
            startup_bytes({"user", "bob", "database", "shop", "client_encoding", "UTF8",
                           "application_name", "reports"}));
  EXPECT_EQ(build_startup_message("bob", "shop", "", ""),
            startup_bytes({"user", "bob", "database", "shop"}));
}

// --- handlers ---------------------------------------------------------------------------------

void put_int32(bytes& b, std::uint32_t v) {
  // Big-endian, most significant byte first, as the protocol's Int32.
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
}
void put_text(bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
void put_cstring(bytes& b, std::string_view s) {
  put_text(b, s);
  b.push_back(0);
}

// A connection whose transport is one end of a socketpair; the test plays the server at the
// other end.
struct wired_connection {
  // The environment is made first, because the connection is created from it.
  my_environment* env = new_environment();
  my_connection* conn = new_connection(env, SQL_OV_ODBC3);
  int server = -1;

  wired_connection() {
    // The protocol state must be attached before conn->pg is used on the next lines.
    attach_protocol_state(conn);
    conn->pg->authentication = [c = conn](msg_reader& body) { handle_authentication_request(c, body); };
    int fds[2];
    // If the socketpair can't be made, the fixture throws instead of running with no transport.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    // The client end goes to the connection's transport, and the test keeps the other end to act
    // as the server.
    conn->pg->transport.adopt_fd(fds[0]);
    server = fds[1];
    // These credentials match the MD5 test above, so the expected answers can be reused.
    conn->pg->user_copy = "alice";
    conn->pg->password_copy = "secret";
  }
  ~wired_connection() {
    ::close(server);
    release_environment(env);
  }

  // The body starts with the Int32 authentication code, just as after the type byte and length of
  // a real message.
  void handle_auth(const bytes& body) {
    msg_reader r(body.data(), body.size());
    handle_authentication_request(conn, r);
  }

  // One frontend message as the server would read it: type byte, then the body after the length.
  std::pair<char, bytes> receive() {
    unsigned char head[5];
    read_exactly(head, sizeof head);
    // The big-endian length counts itself but not the type byte, so the body is length - 4 bytes.
    const std::uint32_t length = (std::uint32_t{head[1]} << 24) | (std::uint32_t{head[2]} << 16) |
                                 (std::uint32_t{head[3]} << 8) | head[4];
    // A length under 4 or above 65536 is refused before any buffer is sized from it.
    if (length < 4 || length > 65536) throw std::runtime_error("bad length from the client");
    bytes body(length - 4);
    read_exactly(body.data(), body.size());
    return {static_cast<char>(head[0]), body};
  }

  bool nothing_sent() const {
    pollfd p{server, POLLIN, 0};
    // A zero timeout makes poll return 0 at once when no bytes are waiting.
    return ::poll(&p, 1, 0) == 0;
  }

 private:
  void read_exactly(unsigned char* p, std::size_t n) {
    while (n > 0) {
      pollfd pfd{server, POLLIN, 0};
      // Each read waits up to five seconds; a timeout or a poll error throws rather than blocking
      // the test.
      if (::poll(&pfd, 1, 5000) != 1) throw std::runtime_error("the client sent nothing");
      const ssize_t got = ::read(server, p, n);
      if (got <= 0) throw std::runtime_error("read failed");
      p += got;
      n -= static_cast<std::size_t>(got);
    }
  }
};

// The body holds only the Int32 request code: 0 OK, 3 cleartext, 5 MD5, 10 SASL, 11 SASL continue,
// 12 SASL final.
bytes request(std::int32_t code) {
  bytes b;
  put_int32(b, static_cast<std::uint32_t>(code));
  return b;
}

TEST(AuthHandlers, CleartextPassword) {
  wired_connection w;
  w.handle_auth(request(3));
  const auto [type, body] = w.receive();
  EXPECT_EQ(type, 'p');
  // The password is sent with its terminating NUL, hence the 7 characters.
  EXPECT_EQ(std::string(body.begin(), body.end()), std::string("secret", 7));
}

TEST(AuthHandlers, Md5Password) {
  wired_connection w;
  bytes b = request(5);
  // The four salt bytes follow the code 5.
  b.insert(b.end(), {0x01, 0x02, 0x03, 0x04});
  w.handle_auth(b);
  const auto [type, body] = w.receive();
  EXPECT_EQ(type, 'p');
  // Same user, password and salt as the MD5 test, so the same answer, plus its NUL for 36 bytes.
  EXPECT_EQ(std::string(body.begin(), body.end()),
            std::string("md2159190e4bb6e0c2d7f1d457d9eee2ff0", 36));

  // A salt that is cut short is a broken message.
  wired_connection w2;
  // Only three salt bytes follow the code, and nothing must reach the server.
  EXPECT_THROW(w2.handle_auth(bytes{0, 0, 0, 5, 1, 2, 3}), protocol_violation);
  EXPECT_TRUE(w2.nothing_sent());
}

TEST(AuthHandlers, UnsupportedMethodsFailAtOnce) {
  // Every code here must fail with the message naming that code, and no reply may be written.
  for (std::int32_t code : {2, 4, 6, 7, 8, 9, 13, 99}) {
    wired_connection w;
    try {
      w.handle_auth(request(code));
      ADD_FAILURE() << "method " << code << " accepted";
    } catch (const auth_failure& e) {
      EXPECT_EQ(std::string(e.what()), "authentication method " + std::to_string(code) +
                                           " requested by the server is not supported");
    }
    EXPECT_TRUE(w.nothing_sent());
  }
}

TEST(AuthHandlers, SaslWithoutAUsableMechanismFailsAtOnce) {
  wired_connection w;
  // With binding disabled, PLUS can't be used, and OAUTHBEARER is not supported either.
  w.conn->settings.channel_binding_disabled = 1;
  bytes b = request(10);
  put_cstring(b, "SCRAM-SHA-256-PLUS");
  put_cstring(b, "OAUTHBEARER");
  b.push_back(0);
  try {
    w.handle_auth(b);
    FAIL() << "no mechanism was usable";
  } catch (const auth_failure& e) {
    // The message lists the offered names in the server's order, separated by ", ".
    EXPECT_EQ(std::string(e.what()),
              "none of the server's authentication mechanisms is supported: "
              "SCRAM-SHA-256-PLUS, OAUTHBEARER");
  }
  EXPECT_TRUE(w.nothing_sent());
}

TEST(AuthHandlers, MalformedMechanismListsAreProtocolViolations) {
  // The three malformed lists are a name without its NUL, a list without the empty name that ends
  // it, and a byte after that end.
  const bytes unterminated_name = [] {
    bytes b = request(10);
    put_text(b, "SCRAM-SHA-256");
    return b;
  }();
  const bytes unterminated_list = [] {
    bytes b = request(10);
    put_cstring(b, "SCRAM-SHA-256");
    return b;
  }();
  const bytes trailing = [] {
    bytes b = request(10);
    put_cstring(b, "SCRAM-SHA-256");
    b.push_back(0);
    b.push_back('x');
    return b;
  }();
  for (const bytes* b : {&unterminated_name, &unterminated_list, &trailing}) {
    wired_connection w;
    EXPECT_THROW(w.handle_auth(*b), protocol_violation);
    EXPECT_TRUE(w.nothing_sent());
  }
}

// The whole SCRAM exchange through the handlers, with the test checking the client's proof the
// way a server does.
TEST(AuthHandlers, ScramExchange) {
  wired_connection w;
  bytes sasl = request(10);
  put_cstring(sasl, "SCRAM-SHA-256-PLUS");  // not usable without TLS
  put_cstring(sasl, "SCRAM-SHA-256");
  // The empty name that ends the list.
  sasl.push_back(0);
  w.handle_auth(sasl);

  auto [type, initial] = w.receive();
  ASSERT_EQ(type, 'p');
  msg_reader r(initial.data(), initial.size());
  EXPECT_EQ(r.cstring(), "SCRAM-SHA-256");
  // SASLInitialResponse holds the mechanism name, an Int32 length, then the client-first message,
  // whose size must equal that length.
  const auto first_length = static_cast<std::size_t>(r.int32());
  const std::string client_first(r.rest());
  ASSERT_EQ(client_first.size(), first_length);
  ASSERT_TRUE(client_first.starts_with("n,,n=alice,r=")) << client_first;
  // "n,,n=alice,r=" is 13 characters, so the rest is the client nonce.
  const std::string client_nonce = client_first.substr(13);
  EXPECT_GE(client_nonce.size(), 24u);

  // AuthenticationOk now would skip the server's proof.
  EXPECT_THROW(w.handle_auth(request(0)), auth_failure);
  // The refused early OK must not mark the connection as authenticated.
  EXPECT_FALSE(w.conn->pg->authentication_ok);

  const unsigned char salt[] = {'s', 'a', 'l', 't', 'y'};
  // The server extends the client nonce with "SRV", as a server must.
  const std::string server_first =
      "r=" + client_nonce + "SRV,s=" + base64_encode(salt, sizeof salt) + ",i=4096";
  bytes cont = request(11);
  put_text(cont, server_first);
  w.handle_auth(cont);

  auto [type2, final_body] = w.receive();
  ASSERT_EQ(type2, 'p');
  const std::string client_final(final_body.begin(), final_body.end());
  const std::string without_proof = "c=biws,r=" + client_nonce + "SRV";
  ASSERT_TRUE(client_final.starts_with(without_proof + ",p=")) << client_final;

  // Server side: recover ClientKey from the proof and check it against StoredKey.
  const sha256_hash salted = scram_hi("secret", salt, sizeof salt, 4096);
  const sha256_hash client_key = scram_client_key(salted);
  const sha256_hash stored_key = sha256_digest(client_key.data(), client_key.size());
  // substr(3) drops "n,,", leaving the bare client-first; the server-first and the client-final
  // without its proof complete AuthMessage.
  const std::string auth_message = client_first.substr(3) + "," + server_first + "," + without_proof;
  const sha256_hash client_signature =
      hmac_sha256(stored_key.data(), stored_key.size(), auth_message.data(), auth_message.size());
  // Skipping ",p=" leaves the Base64 proof.
  const auto proof = base64_decode(client_final.substr(without_proof.size() + 3));
  ASSERT_TRUE(proof.has_value());
  ASSERT_EQ(proof->size(), 32u);
  sha256_hash recovered;
  // The proof is ClientKey XOR ClientSignature, so XOR with the signature recovers ClientKey,
  // whose SHA-256 must equal StoredKey.
  for (std::size_t i = 0; i < 32; ++i) recovered[i] = (*proof)[i] ^ client_signature[i];
  EXPECT_EQ(sha256_digest(recovered.data(), recovered.size()), stored_key);

  // The server signature computed from ServerKey lets the client verify the server before the
  // final OK is accepted.
  const sha256_hash server_key = scram_server_key(salted);
  const sha256_hash server_signature =
      hmac_sha256(server_key.data(), server_key.size(), auth_message.data(), auth_message.size());
  bytes fin = request(12);
  put_text(fin, "v=" + base64_encode(server_signature.data(), server_signature.size()));
  w.handle_auth(fin);
  w.handle_auth(request(0));
  EXPECT_TRUE(w.conn->pg->authentication_ok);
  // Neither SASL final nor OK gets a reply from the client.
  EXPECT_TRUE(w.nothing_sent());
}

TEST(AuthHandlers, AuthenticationOkWithoutSaslIsAccepted) {
  wired_connection w;
  // With no SASL exchange under way, OK is accepted at once.
  w.handle_auth(request(0));
  EXPECT_TRUE(w.conn->pg->authentication_ok);
}

TEST(AuthHandlers, BackendKeyDataKeepsTheTopBit) {
  wired_connection w;
  bytes b;
  // 0x80000001 has its top bit set, so read as a signed Int32 it would be negative.
  put_int32(b, 0x80000001u);
  put_int32(b, 0xfedcba98u);
  msg_reader r(b.data(), b.size());
  handle_backend_key_data(*w.conn->pg, r);
  // Written back as a protocol Int32, the process id has the server's bits.
  const bytes back = msg_builder()
                         .int32(static_cast<std::int32_t>(w.conn->pg->backend_process_id))
                         .int32(static_cast<std::int32_t>(w.conn->pg->backend_secret_key))
                         .finish();
  EXPECT_EQ(bytes(back.begin() + 4, back.end()), b);
  // The stored id equals 2147483649, the unsigned value, not a negative number.
  EXPECT_EQ(w.conn->pg->backend_process_id, 0x80000001LL);

  bytes longer = b;
  longer.push_back(0);
  msg_reader r2(longer.data(), longer.size());
  // One byte beyond the eight expected makes the message a protocol violation.
  EXPECT_THROW(handle_backend_key_data(*w.conn->pg, r2), protocol_violation);
}

TEST(AuthHandlers, ParameterStatus) {
  wired_connection w;
  // Builds a body of the name and the value, each ending in NUL, and passes it to the handler.
  auto status = [&](std::string_view name, std::string_view value) {
    bytes b;
    put_cstring(b, name);
    put_cstring(b, value);
    msg_reader r(b.data(), b.size());
    handle_parameter_status(*w.conn->pg, r);
  };
  status("server_version", "15.6");
  status("server_encoding", "SQL_ASCII");
  status("standard_conforming_strings", "off");
  status("TimeZone", "UTC");
  EXPECT_EQ(w.conn->pg->server_version, "15.6");
  EXPECT_EQ(w.conn->pg->server_encoding, "SQL_ASCII");
  // "off" clears the flag and "on" sets it again.
  EXPECT_FALSE(w.conn->pg->standard_conforming_strings);
  status("standard_conforming_strings", "on");
  EXPECT_TRUE(w.conn->pg->standard_conforming_strings);

  // The name "a" ends properly, but the value "b" has no terminating NUL.
  bytes value_outside = {'a', 0, 'b'};
  msg_reader r(value_outside.data(), value_outside.size());
  EXPECT_THROW(handle_parameter_status(*w.conn->pg, r), protocol_violation);
}

}  // namespace
