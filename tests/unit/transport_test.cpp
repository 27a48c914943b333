// The transport: connecting, the TLS request, moving bytes, the TLS handshake against the test
// server, and the judgement of server certificates.
#include "transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "handles.h"
#include "log.h"
#include "tls_verify.h"
#include "protocol_state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using pkey_ptr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using x509_ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// An unset variable reads as "", so callers treat unset and empty alike.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Reads the whole file as bytes; a file that cannot be opened gives "".
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Removes anything an earlier run with the same pid left, so the directory starts empty; the pid
// keeps parallel runs apart.
fs::path fresh_dir(const std::string& stem) {
  fs::path dir =
      fs::path(::testing::TempDir()) / ("corrimar-" + stem + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// --- certificates made on the spot ---------------------------------------------------------

pkey_ptr make_key(const char* type) {
  // RSA uses a 1024-bit modulus and EC the P-256 curve, each through its dedicated generator. Any
  // other name, such as "ED25519", goes to EVP_PKEY_Q_keygen with no extra parameter. A failed
  // generation gives a null pointer, which the callers assert against.
  if (std::strcmp(type, "RSA") == 0) return {EVP_RSA_gen(1024), EVP_PKEY_free};
  if (std::strcmp(type, "EC") == 0) return {EVP_EC_gen("P-256"), EVP_PKEY_free};
  return {EVP_PKEY_Q_keygen(nullptr, nullptr, type), EVP_PKEY_free};
}

// pss sets RSA-PSS padding on the signing context; pkcs1 signs through X509_sign with the key's
// default scheme.
enum class padding { pkcs1, pss };

// A self-signed certificate; `md` null for algorithms without a separate digest (Ed25519).
x509_ptr make_cert(EVP_PKEY* key, const std::string& common_name, const std::string& alt_names,
                   const EVP_MD* md, padding pad = padding::pkcs1) {
  x509_ptr cert(X509_new(), X509_free);
  X509* x = cert.get();
  // The value 2 means X.509 version 3, which extensions such as subjectAltName require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  // Valid from now for 3600 s, one hour.
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  // Issuer equals subject, so the certificate is self-signed.
  X509_set_issuer_name(x, name);
  if (!alt_names.empty()) {
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext =
        X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, alt_names.c_str());
    if (ext == nullptr) return {nullptr, X509_free};
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (pad == padding::pss) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> mctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    // For PSS the padding must be set on the key context that EVP_DigestSignInit returns, before
    // X509_sign_ctx signs. Any failing step makes the result null.
    if (EVP_DigestSignInit(mctx.get(), &pctx, md, nullptr, key) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
        X509_sign_ctx(x, mctx.get()) <= 0)
      return {nullptr, X509_free};
  } else if (X509_sign(x, key, md) <= 0) {
    return {nullptr, X509_free};
  }
  return cert;
}

std::vector<unsigned char> digest_of(X509* cert, const EVP_MD* md) {
  // Sized for the largest digest, then cut to the length X509_digest reports. Empty on failure,
  // which the callers treat as a setup error.
  std::vector<unsigned char> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (X509_digest(cert, md, out.data(), &length) != 1) return {};
  out.resize(length);
  return out;
}

// --- verdicts, host names, channel binding -----------------------------------------------

TEST(TlsVerdict, ForgivableCodesFollowTrust) {
  // Each code is one the verdict forgives when the server is trusted. The reason text must appear
  // both in the refusal diagnostic and in the trusted log line; codes 19 and 20 share one text.
  const struct {
    long code;
    const char* reason;
  } cases[] = {
      {2, "unable to get issuer certificate"},
      {4, "unable to decrypt certificate's signature"},
      {6, "unable to decode issuer public key"},
      {7, "certificate signature failure"},
      {9, "certificate is not yet valid"},
      {10, "certificate has expired"},
      {13, "format error in certificate's notBefore field"},
      {14, "format error in certificate's notAfter field"},
      {18, "self signed certificate"},
      {19, "unable to get local issuer certificate"},
      {20, "unable to get local issuer certificate"},
      {21, "unable to verify the first certificate"},
      {79, "invalid CA certificate"},  // 24 before OpenSSL 1.1
      {25, "path length constraint exceeded"},
      {26, "unsupported certificate purpose"},
      {27, "certificate not trusted"},
      {28, "certificate rejected"},
      {32, "key usage does not include certificate signing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    tls_verdict refused = judge_verify_result(c.code, false);
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.diagnostic, std::string("SSL Provider: certificate verify failed: ") + c.reason);
    tls_verdict trusted = judge_verify_result(c.code, true);
    EXPECT_TRUE(trusted.accepted);
    EXPECT_EQ(trusted.log_line, std::string("Connection was encrypted but ") + c.reason);
  }
}

TEST(TlsVerdict, SuccessAndUnlistedCodes) {
  // Code 0 passes with an empty diagnostic and log line under either trust setting. For the
  // unlisted codes the diagnostic text comes from X509_verify_cert_error_string.
  for (bool trust : {false, true}) {
    tls_verdict ok = judge_verify_result(0, trust);
    EXPECT_TRUE(ok.accepted);
    EXPECT_EQ(ok.diagnostic, "");
    EXPECT_EQ(ok.log_line, "");
    // Codes outside the table are refused even when the server is trusted.
    for (long code : {1L, 3L, 23L, 24L, 62L}) {
      tls_verdict refused = judge_verify_result(code, trust);
      EXPECT_FALSE(refused.accepted) << code;
      EXPECT_EQ(refused.diagnostic,
                std::string("SSL Provider: certificate verify failed: ") + X509_verify_cert_error_string(code));
    }
  }
}

TEST(TlsHostCheck, NamesAndAddresses) {
  pkey_ptr key = make_key("EC");
  ASSERT_TRUE(key);
  x509_ptr server = make_cert(key.get(), "localhost", "DNS:localhost,IP:127.0.0.1", EVP_sha256());
  x509_ptr cn_only = make_cert(key.get(), "db.example.com", "", EVP_sha256());
  x509_ptr san_wins = make_cert(key.get(), "b.example.com", "DNS:a.example.com", EVP_sha256());
  // All three share one EC key. The common name of san_wins differs from its only alternative
  // name.
  ASSERT_TRUE(server && cn_only && san_wins);
  const struct {
    X509* cert;
    const char* host;
    bool matches;
  } cases[] = {
      {server.get(), "localhost", true},       {server.get(), "LOCALHOST", true},
      {server.get(), "127.0.0.1", true},       {server.get(), "wronghost", false},
      {server.get(), "127.0.0.2", false},      {server.get(), "::1", false},
      {server.get(), "sub.localhost", false},  {server.get(), "", false},
      {cn_only.get(), "db.example.com", true}, {cn_only.get(), "other.example.com", false},
      {san_wins.get(), "a.example.com", true}, {san_wins.get(), "b.example.com", false},
  };
  // DNS names match case-insensitively and only exactly, so sub.localhost fails. An IP entry
  // matches only the same address, and the empty host never matches. The common name counts only
  // when the certificate has no alternative names.
  for (const auto& c : cases)
    EXPECT_EQ(certificate_matches_host(c.cert, c.host), c.matches) << c.host;
  EXPECT_TRUE(is_ip_literal("::1"));
  EXPECT_TRUE(is_ip_literal("10.1.2.3"));
  EXPECT_FALSE(is_ip_literal("localhost"));
  // An address in brackets is not taken as an IP literal.
  EXPECT_FALSE(is_ip_literal("[::1]"));
}

// The hash uses the signature's digest, except that SHA-1 and MD5 signatures and digestless
// Ed25519 ones get SHA-256. An RSA-PSS signature with SHA-384 keeps SHA-384, and a null
// certificate gives an empty result.
TEST(TlsChannelBinding, HashFollowsTheSignatureDigest) {
  const struct {
    const char* key_type;
    const EVP_MD* sign_with;
    padding pad;
    const EVP_MD* expected;
  } cases[] = {
      {"EC", EVP_sha256(), padding::pkcs1, EVP_sha256()},
      {"EC", EVP_sha384(), padding::pkcs1, EVP_sha384()},
      {"EC", EVP_sha512(), padding::pkcs1, EVP_sha512()},
      {"EC", EVP_sha1(), padding::pkcs1, EVP_sha256()},
      {"RSA", EVP_md5(), padding::pkcs1, EVP_sha256()},
      {"RSA", EVP_sha384(), padding::pss, EVP_sha384()},
      {"ED25519", nullptr, padding::pkcs1, EVP_sha256()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key_type) + " " +
                 (c.sign_with != nullptr ? EVP_MD_get0_name(c.sign_with) : "no digest"));
    pkey_ptr key = make_key(c.key_type);
    ASSERT_TRUE(key);
    x509_ptr cert = make_cert(key.get(), "server", "", c.sign_with, c.pad);
    ASSERT_TRUE(cert);
    // The expected value is computed independently by hashing the whole certificate with
    // X509_digest.
    std::vector<unsigned char> expected = digest_of(cert.get(), c.expected);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(server_end_point_hash(cert.get()), expected);
  }
  EXPECT_TRUE(server_end_point_hash(nullptr).empty());
}

// --- sockets -------------------------------------------------------------------------------

struct socket_pair {
  int ends[2] = {-1, -1};
  socket_pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
  ~socket_pair() {
    for (int fd : ends)
      if (fd >= 0) ::close(fd);
  }
  // Hands one end over to a transport, which closes it from then on.
  int release(int i) {
    int fd = ends[i];
    ends[i] = -1;
    return fd;
  }
};

// A TCP socket bound to a free port on 127.0.0.1, listening or not.
struct local_port {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  // Bound to port 0 so the kernel picks; getsockname reads the chosen port back. Without listen,
  // connections to the port are refused.
  explicit local_port(bool listening) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size), 0);
    port = ntohs(a.sin_port);
    if (listening) {
      EXPECT_EQ(listen(fd, 4), 0);
    }
  }
  ~local_port() { ::close(fd); }
};

TEST(TransportOpen, ConnectsToTheFirstAddress) {
  local_port server(true);
  pg_transport t;
  std::string error;
  ASSERT_TRUE(t.open("127.0.0.1", std::to_string(server.port), &error)) << error;
  EXPECT_TRUE(t.is_open());
  // The descriptor the transport opens must carry close-on-exec.
  EXPECT_TRUE(fcntl(t.fd(), F_GETFD) & FD_CLOEXEC);
  // Accepting shows the connection reached this listener.
  int accepted = accept(server.fd, nullptr, nullptr);
  EXPECT_GE(accepted, 0);
  if (accepted >= 0) ::close(accepted);
}

TEST(TransportOpen, FailuresGiveOneLineReasons) {
  local_port closed(false);  // bound but not listening: connections are refused
  const std::string port = std::to_string(closed.port);
  const struct {
    const char* host;
    std::string port;
    std::string expected;  // the whole text, or its beginning when it ends with ": "
  } cases[] = {
      {"127.0.0.1", port, "could not connect to 127.0.0.1:" + port + ": Connection refused"},
      {"no-such-host.invalid", "5432", "could not resolve host 'no-such-host.invalid': "},
  };
  // Every error must be a single line. For the lookup failure only the fixed start is compared,
  // and something must follow it, since the rest is the resolver's text.
  for (const auto& c : cases) {
    pg_transport t;
    std::string error;
    EXPECT_FALSE(t.open(c.host, c.port, &error)) << c.host;
    EXPECT_FALSE(t.is_open());
    if (c.expected.ends_with(": ")) {
      EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
      EXPECT_GT(error.size(), c.expected.size()) << error;
    } else {
      EXPECT_EQ(error, c.expected);
    }
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// request_tls must read exactly one answer byte. "S" accepts, "N" refuses, and any other byte is
// unexpected. End of stream before any byte has its own message. The peer shuts its writing side
// so reads end instead of waiting.
TEST(TransportTlsRequest, ReadsExactlyOneAnswerByte) {
  const struct {
    std::string answer;  // all the peer sends before it stops writing
    bool accepted;
    const char* error;
  } cases[] = {
      {"S\x16\x03"s, true, ""},
      {"N"s, false, "server does not support TLS"},
      {"E\0\0\0\x10"s, false, "unexpected answer to the TLS request"},
      {"", false, "server closed the connection before answering the TLS request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    socket_pair sp;
    pg_transport t;
    t.adopt_fd(sp.release(0));
    ASSERT_EQ(write(sp.ends[1], c.answer.data(), c.answer.size()),
              static_cast<ssize_t>(c.answer.size()));
    shutdown(sp.ends[1], SHUT_WR);
    std::string error;
    EXPECT_EQ(t.request_tls(&error), c.accepted);
    EXPECT_EQ(error, c.error);

    unsigned char request[16] = {};
    // Whatever the answer, the transport must first have sent its request: exactly eight bytes,
    // equal to the table below.
    ASSERT_EQ(read(sp.ends[1], request, sizeof request), 8);
    const unsigned char expected[8] = {0x00, 0x00, 0x00, 0x08, 0x04, 0xD2, 0x16, 0x2F};
    EXPECT_EQ(std::memcmp(request, expected, 8), 0);
    // Whatever followed the answer byte is still there for the next reader.
    std::string rest;
    char buffer[16];
    // Reads until the peer's shutdown ends the stream. After "S" the two following bytes must
    // arrive here, and after "E" the four.
    for (long n; (n = t.read_some(buffer, sizeof buffer)) > 0;) rest.append(buffer, n);
    EXPECT_EQ(rest, c.answer.empty() ? "" : c.answer.substr(1));
  }
}

// The parameter is whether both ends of the pair are non-blocking.
class TransportBulk : public ::testing::TestWithParam<bool> {};

// Eight mebibytes through a socketpair: a non-blocking pair forces partial writes and empty
// reads, so both loops have to resume where they stopped.
TEST_P(TransportBulk, EveryByteArrivesInOrder) {
  const bool non_blocking = GetParam();
  socket_pair sp;
  if (non_blocking) {
    for (int fd : sp.ends) {
      ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    }
  }
  std::vector<unsigned char> data(8u << 20);
  // A byte pattern that varies with position, so lost, repeated or reordered bytes fail the
  // comparison at the end.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<unsigned char>((i * 7919u) >> 5);

  pg_transport writer;
  pg_transport reader;
  writer.adopt_fd(sp.release(0));
  reader.adopt_fd(sp.release(1));
  bool sent = false;
  // The writer closes once sending ends, which gives the reader end of stream and ends its loop.
  // sent is read only after join.
  std::thread thread([&] {
    sent = writer.send_all(data.data(), data.size());
    writer.close();
  });
  std::vector<unsigned char> received;
  std::vector<unsigned char> buffer(65536);
  long n = 0;
  while ((n = reader.read_some(buffer.data(), buffer.size())) > 0)
    received.insert(received.end(), buffer.begin(), buffer.begin() + n);
  thread.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(n, 0);  // the writer closed: end of stream, not an error
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

// Names the two instances Blocking and NonBlocking instead of by index.
INSTANTIATE_TEST_SUITE_P(Modes, TransportBulk, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "NonBlocking" : "Blocking"; });

TEST(TransportSend, FailsWithoutSignalWhenThePeerIsGone) {
  // Connections normally ignore SIGPIPE process-wide; the transport must not depend on it.
  struct sigaction previous {};
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  // The default action for SIGPIPE ends the process, so a send that raised it would end the test
  // run. The previous action is restored at the end.
  sigaction(SIGPIPE, &deflt, &previous);

  socket_pair sp;
  pg_transport t;
  t.adopt_fd(sp.release(0));
  ::close(sp.release(1));
  const char message[] = "Q\0\0\0\x0dSELECT 1";
  // The peer end was closed just above, so this write hits a broken pipe. send_all must return
  // false and the process must survive.
  EXPECT_FALSE(t.send_all(message, sizeof message));
  char byte;
  // After the failed send, a read still reports end of stream (0), not an error.
  EXPECT_EQ(t.read_some(&byte, 1), 0);
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST(TransportClose, ClosesOnceAndForgetsTheDescriptor) {
  socket_pair sp;
  pg_transport t;
  const int fd = sp.release(0);
  t.adopt_fd(fd);
  // shutdown_socket succeeds while the descriptor is open, and fails once close has dropped it.
  EXPECT_TRUE(t.shutdown_socket());
  t.close();
  EXPECT_FALSE(t.is_open());
  // fcntl failing with EBADF on the old number shows close really closed it.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  // A second close must do nothing.
  t.close();
  EXPECT_FALSE(t.shutdown_socket());
  char byte = 0;
  EXPECT_FALSE(t.send_all(&byte, 1));
  // With no descriptor, sending fails and read_some reports -1 rather than end of stream.
  EXPECT_EQ(t.read_some(&byte, 1), -1);
}

struct logging_connection {
  my_environment* env = new_environment();
  // attach_protocol_state is applied to the new connection before the logging fields are set on
  // it.
  my_connection* conn = attach_protocol_state(new_connection(env, SQL_OV_ODBC3));
  std::string file;
  // The log path carries the stem and the pid. A file left by an earlier run is removed, so
  // read_file sees only this test's output.
  explicit logging_connection(const std::string& stem)
      : file(::testing::TempDir() + "corrimar-" + stem + "-" + std::to_string(getpid()) + ".log") {
    conn->log_flags = LOG_ALL_LEVELS;
    conn->log.file_name = file;
    std::remove(file.c_str());
  }
  // Releases the environment and removes the log file.
  ~logging_connection() {
    release_environment(env);
    std::remove(file.c_str());
  }
};

TEST(TransportSend, SensitiveMessagesAreNotDumped) {
  logging_connection c("secret");
  socket_pair sp;
  pg_transport t;
  t.set_log_owner(c.conn);
  t.adopt_fd(sp.release(0));
  const std::string secret = "p\0\0\0\x12hunter2-secret"s;
  const std::string plain = "visible-text";
  // The third argument marks the message sensitive: the log must show that bytes were sent,
  // without their contents.
  ASSERT_TRUE(t.send_all(secret.data(), secret.size(), true));
  ASSERT_TRUE(t.send_all(plain.data(), plain.size()));
  std::string log = read_file(c.file);
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  EXPECT_NE(log.find("(contents not logged)"), std::string::npos) << log;
  // "visible-text" is 12 bytes and the secret message 19, so this line belongs to the plain send;
  // its contents follow on an indented line.
  EXPECT_NE(log.find("Sending 12 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("  visible-text\n"), std::string::npos) << log;
}

TEST(TransportHandshake, GarbageFromThePeerFailsAndKeepsTheSocket) {
  socket_pair sp;
  pg_transport t;
  t.adopt_fd(sp.release(0));
  // Plain text where a TLS record should be; sizeof reply - 1 leaves out the terminating null.
  const char reply[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
  ASSERT_EQ(write(sp.ends[1], reply, sizeof reply - 1), static_cast<ssize_t>(sizeof reply - 1));
  tls_settings settings;
  settings.host = "localhost";
  std::vector<std::string> diagnostics;
  EXPECT_FALSE(t.handshake(settings, &diagnostics));
  ASSERT_EQ(diagnostics.size(), 1u);
  // The diagnostic is a fixed prefix followed by detail from the TLS library, so only the prefix
  // and a non-empty rest are checked.
  EXPECT_EQ(diagnostics[0].rfind("SSL handshake failed: ", 0), 0u) << diagnostics[0];
  EXPECT_GT(diagnostics[0].size(), std::strlen("SSL handshake failed: "));
  EXPECT_FALSE(t.tls_active());
  EXPECT_TRUE(t.is_open());
  EXPECT_TRUE(t.server_cert_hash().empty());
}

// --- against the test server ---------------------------------------------------------------

class TransportServer : public ::testing::Test {
 protected:
  // Needs both the server port and the CA file from the environment. Without them it returns early
  // and dir_ stays empty; SetUp skips each test when the port is missing.
  static void SetUpTestSuite() {
    ca_ = env("CORRIMAR_TEST_CA");
    if (env("CORRIMAR_TEST_PORT").empty() || ca_.empty()) return;
    dir_ = fresh_dir("tls");
    // A CA directory as c_rehash lays it out: the certificate under its subject hash.
    std::unique_ptr<FILE, decltype(&fclose)> in(std::fopen(ca_.c_str(), "r"), fclose);
    ASSERT_TRUE(in);
    x509_ptr ca(PEM_read_X509(in.get(), nullptr, nullptr, nullptr), X509_free);
    ASSERT_TRUE(ca);
    char name[32];
    // X509_subject_name_hash is printed as eight hex digits plus ".0", the name a hashed CA
    // directory is searched by.
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca.get()));
    fs::create_directory(dir_ / "ca");
    fs::copy_file(ca_, dir_ / "ca" / name);

    // A client identity the server does not ask for, and a key that does not belong to it.
    pkey_ptr key = make_key("EC");
    pkey_ptr other = make_key("EC");
    ASSERT_TRUE(key && other);
    x509_ptr cert = make_cert(key.get(), "corrimar client", "", EVP_sha256());
    ASSERT_TRUE(cert);
    write_pem(dir_ / "client.key", [&](FILE* f) {
      return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    write_pem(dir_ / "other.key", [&](FILE* f) {
      return PEM_write_PrivateKey(f, other.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    write_pem(dir_ / "client.crt", [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
  }
  // dir_ is empty when setup returned early, so nothing is removed then.
  static void TearDownTestSuite() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  template <class F>
  static void write_pem(const fs::path& path, F write) {
    std::unique_ptr<FILE, decltype(&fclose)> out(std::fopen(path.c_str(), "w"), fclose);
    ASSERT_TRUE(out);
    // The PEM_write_* functions return 1 on success.
    ASSERT_EQ(write(out.get()), 1);
  }

  void SetUp() override {
    if (env("CORRIMAR_TEST_PORT").empty()) GTEST_SKIP() << "no test server (CORRIMAR_TEST_PORT)";
  }

  // Connects, asks for TLS and runs the handshake.
  bool connect_tls(pg_transport& t, const tls_settings& settings,
                   std::vector<std::string>* diagnostics) {
    // Failures of open and request_tls are recorded but do not stop the handshake attempt, whose
    // result alone is returned.
    std::string error;
    EXPECT_TRUE(t.open(env("CORRIMAR_TEST_HOST"), env("CORRIMAR_TEST_PORT"), &error)) << error;
    EXPECT_TRUE(t.request_tls(&error)) << error;
    return t.handshake(settings, diagnostics);
  }

  static tls_settings settings_for(const std::string& host, const std::string& root, bool trust) {
    tls_settings s;
    s.host = host;
    s.certificate_root = root;
    s.trust_server_certificate = trust;
    return s;
  }

  // Shared by every test of the suite; set once in SetUpTestSuite.
  static inline std::string ca_;
  static inline fs::path dir_;
};

// A root given as the CA file or as the hashed directory verifies. An empty root falls back to the
// system store, fails with the long hint, and passes only with trust. A mismatched name fails
// unless trusted. A root that cannot be loaded fails even when trusted.
TEST_F(TransportServer, HandshakeVerdicts) {
  const std::string missing = (dir_ / "missing.crt").string();
  const std::string ca_dir = (dir_ / "ca").string();
  const std::string host_text = "SSL Provider: server certificate does not match host name ";
  const struct {
    tls_settings settings;
    std::string first_diagnostic;  // empty: the handshake succeeds
  } cases[] = {
      {settings_for("127.0.0.1", ca_, false), ""},
      {settings_for("localhost", ca_, false), ""},
      {settings_for("127.0.0.1", ca_dir, false), ""},
      {settings_for("127.0.0.1", "", false),
       "SSL Provider: certificate verify failed: unable to get local issuer certificate (no CertificateRoot "
       "was given, so the system's trusted certificates were used: name the server's CA file with "
       "CertificateRoot, or set TrustServerCertificate=yes to skip the verification)"},
      {settings_for("127.0.0.1", "", true), ""},
      {settings_for("wronghost", ca_, false), host_text + "'wronghost'"},
      {settings_for("127.0.0.2", ca_, false), host_text + "'127.0.0.2'"},
      {settings_for("wronghost", ca_, true), ""},
      {settings_for("127.0.0.1", missing, false),
       "Loading Certificate Root '" + missing + "' failed: No such file or directory"},
      {settings_for("127.0.0.1", missing, true),
       "Loading Certificate Root '" + missing + "' failed: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.host + " root=" + c.settings.certificate_root +
                 " trust=" + std::to_string(c.settings.trust_server_certificate));
    pg_transport t;
    std::vector<std::string> diagnostics;
    const bool ok = connect_tls(t, c.settings, &diagnostics);
    EXPECT_EQ(ok, c.first_diagnostic.empty());
    EXPECT_EQ(t.tls_active(), ok);
    EXPECT_TRUE(t.is_open());  // a failed handshake leaves the socket to the caller
    if (ok) {
      EXPECT_TRUE(diagnostics.empty());
      EXPECT_EQ(t.server_cert_hash().size(), 32u);  // the test certificate is signed with SHA-256
    } else {
      ASSERT_FALSE(diagnostics.empty());
      // Only the first diagnostic is pinned; later ones may list library errors, as the next test
      // shows.
      EXPECT_EQ(diagnostics[0], c.first_diagnostic);
      EXPECT_TRUE(t.server_cert_hash().empty());
    }
  }
}

// A missing root gives its own first diagnostic and then at least one more line. Each later line
// has the form SSL error 'error:...' and ends with the closing quote.
TEST_F(TransportServer, MissingCertificateRootListsTheOpenSslErrors) {
  pg_transport t;
  std::vector<std::string> diagnostics;
  const std::string missing = (dir_ / "missing").string();
  EXPECT_FALSE(connect_tls(t, settings_for("127.0.0.1", missing, false), &diagnostics));
  ASSERT_GE(diagnostics.size(), 2u);
  for (std::size_t i = 1; i < diagnostics.size(); ++i) {
    EXPECT_EQ(diagnostics[i].rfind("SSL error 'error:", 0), 0u) << diagnostics[i];
    EXPECT_EQ(diagnostics[i].back(), '\'');
  }
}

TEST_F(TransportServer, ClientIdentityFiles) {
  const std::string key = (dir_ / "client.key").string();
  const std::string other = (dir_ / "other.key").string();
  const std::string cert = (dir_ / "client.crt").string();
  const std::string missing = (dir_ / "absent.pem").string();
  const struct {
    std::string key, cert, first_diagnostic;
  } cases[] = {
      {key, cert, ""},
      {missing, cert, "Loading Private Key file '" + missing + "' failed"},
      {"", missing, "Loading Certficate file '" + missing + "' failed"},
      {other, cert,
       "Private Key file '" + other + "' does not match Certificate file '" + cert + "'"},
  };
  // A missing key with a good certificate fails on the key. No key with a missing certificate
  // fails on the certificate. A key from another pair is caught by the match check. The server
  // does not request the identity, so a good pair only has to load and match.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " / " + c.cert);
    tls_settings s = settings_for("127.0.0.1", ca_, false);
    s.private_key_file = c.key;
    s.certificate_file = c.cert;
    pg_transport t;
    std::vector<std::string> diagnostics;
    EXPECT_EQ(connect_tls(t, s, &diagnostics), c.first_diagnostic.empty());
    if (c.first_diagnostic.empty()) {
      EXPECT_TRUE(diagnostics.empty());
    } else {
      ASSERT_FALSE(diagnostics.empty());
      EXPECT_EQ(diagnostics[0], c.first_diagnostic);
    }
  }
}

TEST_F(TransportServer, TrustedServerIsLoggedAndCarriesTraffic) {
  logging_connection c("trusted");
  pg_transport t;
  t.set_log_owner(c.conn);
  std::vector<std::string> diagnostics;
  // Trust with no root: verification fails on the missing issuer, and the verdict must log that
  // instead of refusing.
  ASSERT_TRUE(connect_tls(t, settings_for("127.0.0.1", "", true), &diagnostics));
  std::string log = read_file(c.file);
  EXPECT_NE(log.find("Connection was encrypted but unable to get local issuer certificate"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("SSL using cypher '"), std::string::npos) << log;

  // A StartupMessage for the trust role: the server answers AuthenticationOk through TLS.
  const std::string user = env("CORRIMAR_TEST_USER_TRUST");
  const std::string database = env("CORRIMAR_TEST_DB");
  if (user.empty() || database.empty()) GTEST_SKIP() << "no trust role in the environment";
  // Four version bytes, then name and value strings each ended by a null, then a final null. With
  // user "u" and database "d" the body is 23 bytes.
  std::string body = std::string("\x00\x03\x00\x00", 4) + "user" + '\0' + user + '\0' + "database" +
                     '\0' + database + '\0' + '\0';
  // The length counts its own four bytes, so 23 + 4 = 27, written big-endian as 0, 0, 0, 27.
  const std::uint32_t length = static_cast<std::uint32_t>(body.size() + 4);
  std::string startup = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                         static_cast<char>(length >> 8), static_cast<char>(length)};
  startup += body;
  ASSERT_TRUE(t.send_all(startup.data(), startup.size()));
  std::string reply;
  char buffer[4096];
  // TLS records may split the reply, so reading continues until the nine bytes compared below have
  // arrived.
  while (reply.size() < 9) {
    long n = t.read_some(buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(reply.substr(0, 9), std::string("R\0\0\0\x08\0\0\0\0", 9));

  // Terminate: the server ends the session with a close notification.
  const char terminate[] = {'X', 0, 0, 0, 4};
  // The terminate message is a type byte and a length of 4 that counts only itself.
  ASSERT_TRUE(t.send_all(terminate, sizeof terminate));
  long n = 0;
  // Drains whatever remains. The close notification must end the stream with 0, not -1.
  while ((n = t.read_some(buffer, sizeof buffer)) > 0) {
  }
  EXPECT_EQ(n, 0);
}

}  // namespace

namespace {

// A loopback listener on a port of the kernel's choosing, closed with the object.
struct loopback_listener {
  int fd = -1;
  sockaddr_in address{};
  loopback_listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick; getsockname below fills in the chosen port.
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::listen(fd, 4);
  }
  ~loopback_listener() {
    if (fd >= 0) ::close(fd);
  }
};

// One IPv4 TCP entry pointing into the caller's sockaddr_in, so that address must outlive the
// entry. next chains entries into the list open_addresses walks.
addrinfo entry_for(sockaddr_in& address, addrinfo* next) {
  addrinfo a{};
  a.ai_family = AF_INET;
  a.ai_socktype = SOCK_STREAM;
  a.ai_protocol = IPPROTO_TCP;
  a.ai_addr = reinterpret_cast<sockaddr*>(&address);
  a.ai_addrlen = sizeof address;
  a.ai_next = next;
  return a;
}

}  // namespace

// open_addresses takes the list, a label for messages and the error out-parameter.
TEST(Transport, EveryAddressIsTriedInTurn) {
  // The first address refuses (its listener is gone), the second accepts.
  sockaddr_in refusing{};
  {
    loopback_listener gone;
    // The copied address outlives its listener, whose socket closes at the end of this block.
    refusing = gone.address;
  }
  loopback_listener accepting;
  addrinfo second = entry_for(accepting.address, nullptr);
  addrinfo first = entry_for(refusing, &second);
  pg_transport t;
  std::string error;
  ASSERT_TRUE(t.open_addresses(&first, "host 'both'", &error)) << error;
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  ASSERT_EQ(::getpeername(t.fd(), reinterpret_cast<sockaddr*>(&peer), &length), 0);
  // The peer port shows the transport moved on to the second entry after the first refused.
  EXPECT_EQ(peer.sin_port, accepting.address.sin_port);
  t.close();
  // With every address refusing, the error names the last one tried.
  addrinfo only = entry_for(refusing, nullptr);
  // Both entries refuse. The error must name the last address tried and contain "refused".
  addrinfo again = entry_for(refusing, &only);
  EXPECT_FALSE(t.open_addresses(&again, "host 'none'", &error));
  EXPECT_NE(error.find("could not connect to 127.0.0.1:" + std::to_string(ntohs(refusing.sin_port))),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("refused"), std::string::npos) << error;
}
