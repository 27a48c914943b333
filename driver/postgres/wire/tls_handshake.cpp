// The TLS half of the transport: a context per connection, the handshake on the connected
// socket, and the judgement of the server certificate.
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "tls_read_bio.h"
#include "tls_verify.h"
#include "trace.h"
#include "transport.h"

namespace {

// Attaches the socket: records are read through a buffer (see new_buffered_socket_bio), and
// written to the socket directly.
bool attach_socket(SSL* ssl, int fd) {
  BIO* reader = new_buffered_socket_bio(fd, tls_read_buffer);
  BIO* writer = BIO_new_socket(fd, BIO_NOCLOSE);
  if (reader == nullptr || writer == nullptr) {
    BIO_free(reader);
    BIO_free(writer);
    return false;
  }
  SSL_set_bio(ssl, reader, writer);  // takes both
  return true;
}

// The short reason of an OpenSSL error ("certificate verify failed"), else its full text.
std::string openssl_reason(unsigned long err) {
  if (const char* reason = ERR_reason_error_string(err)) return reason;
  char text[256];
  ERR_error_string_n(err, text, sizeof text);
  return text;
}

}  // namespace

void pg_transport::post(std::vector<std::string>* diagnostics, const std::string& text) const {
  trace(log_owner_, LOG_ERROR, "%s", text.c_str());
  if (diagnostics != nullptr) diagnostics->push_back(text);
}

void pg_transport::post_openssl_errors(std::vector<std::string>* diagnostics) const {
  while (unsigned long err = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(err, text, sizeof text);
    post(diagnostics, std::string("SSL error '") + text + "'");
  }
}

pg_transport::ctx_ptr pg_transport::make_context(const tls_settings& settings,
                                                 std::vector<std::string>* diagnostics) const {
  ERR_clear_error();
  ctx_ptr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) {
    post(diagnostics, "Required SSL (failed to create the SSL context)");
    post_openssl_errors(diagnostics);
    return nullptr;
  }
  ERR_clear_error();
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_quiet_shutdown(ctx.get(), 1);
  // No verify mode is set: the handshake completes whatever the chain, and the result is
  // judged afterwards so that an application may choose to trust the server.

  const std::string& root = settings.certificate_root;
  if (root.empty()) {
    ERR_clear_error();
    if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
      // Without trust anchors verification fails later unless the server is trusted.
      trace(log_owner_, LOG_ERROR, "Loading the default certificate store failed");
      ERR_clear_error();
    }
    return ctx;
  }
  trace(log_owner_, LOG_DETAIL, "Loading Certificate Root '%s'", root.c_str());
  const char* file = root.c_str();
  const char* directory = nullptr;
  struct stat info {};
  // The system's reason when the file cannot be read: the first record says it, where
  // OpenSSL's own errors that follow would only name the functions that failed.
  std::string reason;
  if (::stat(root.c_str(), &info) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    trace(log_owner_, LOG_DETAIL, "file found, treating as directory");
    file = nullptr;
    directory = root.c_str();
  } else {
    trace(log_owner_, LOG_DETAIL, "file found, treating as file");
    if (FILE* readable = std::fopen(file, "r"); readable != nullptr)
      std::fclose(readable);
    else
      reason = std::strerror(errno);
  }
  ERR_clear_error();
  if (SSL_CTX_load_verify_locations(ctx.get(), file, directory) != 1) {
    post(diagnostics, "Loading Certificate Root '" + root + "' failed" + (reason.empty() ? "" : ": " + reason));
    post_openssl_errors(diagnostics);
    return nullptr;
  }
  return ctx;
}

void pg_transport::seed_entropy(const std::string& source) const {
  // OpenSSL seeds itself from the operating system and no longer talks to entropy daemons;
  // a readable file or device named here is mixed in on top. Failing to read it is not fatal.
  trace(log_owner_, LOG_DETAIL, "Loading entropy from '%s'", source.c_str());
  ERR_clear_error();
  int loaded = RAND_load_file(source.c_str(), 256);
  if (loaded <= 0) {
    trace(log_owner_, LOG_ERROR, "Loading entropy from '%s' failed", source.c_str());
    ERR_clear_error();
    return;
  }
  trace(log_owner_, LOG_DETAIL, "Entropy seeded with %d bytes", loaded);
}

bool pg_transport::load_client_identity(ssl_st* ssl, const tls_settings& settings,
                                        std::vector<std::string>* diagnostics) const {
  const std::string& key = settings.private_key_file;
  const std::string& cert = settings.certificate_file;
  if (!key.empty()) {
    trace(log_owner_, LOG_DETAIL, "Loading Private Key file '%s'", key.c_str());
    ERR_clear_error();
    if (SSL_use_PrivateKey_file(ssl, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      post(diagnostics, "Loading Private Key file '" + key + "' failed");
      post_openssl_errors(diagnostics);
      return false;
    }
  }
  if (!cert.empty()) {
    trace(log_owner_, LOG_DETAIL, "Loading Certificate file '%s'", cert.c_str());
    ERR_clear_error();
    if (SSL_use_certificate_file(ssl, cert.c_str(), SSL_FILETYPE_PEM) != 1) {
      // The message text users see has always been spelt this way; the log line is not.
      trace(log_owner_, LOG_ERROR, "Loading Certificate file '%s' failed", cert.c_str());
      if (diagnostics != nullptr)
        diagnostics->push_back("Loading Certficate file '" + cert + "' failed");
      post_openssl_errors(diagnostics);
      return false;
    }
  }
  if (!key.empty() && !cert.empty()) {
    // A certificate that does not belong to the key silently drops the key: catch it here
    // rather than as a handshake failure on the server's side.
    ERR_clear_error();
    if (SSL_check_private_key(ssl) != 1) {
      post(diagnostics,
           "Private Key file '" + key + "' does not match Certificate file '" + cert + "'");
      post_openssl_errors(diagnostics);
      return false;
    }
  }
  return true;
}

bool pg_transport::judge_server_certificate(ssl_st* ssl, const tls_settings& settings,
                                            std::vector<std::string>* diagnostics) const {
  ERR_clear_error();
  const long code = SSL_get_verify_result(ssl);
  const tls_verdict verdict = judge_verify_result(code, settings.trust_server_certificate);
  if (!verdict.accepted) {
    // Without a CertificateRoot the system's store was asked, which rarely knows the CA of a
    // database server: say how to name one, or how not to verify.
    post(diagnostics, settings.certificate_root.empty()
                          ? verdict.diagnostic +
                                " (no CertificateRoot was given, so the system's trusted certificates were "
                                "used: name the server's CA file with CertificateRoot, or set "
                                "TrustServerCertificate=yes to skip the verification)"
                          : verdict.diagnostic);
    return false;
  }
  if (!verdict.log_line.empty()) trace(log_owner_, LOG_DETAIL, "%s", verdict.log_line.c_str());
  if (settings.trust_server_certificate) return true;

  // The chain is good; it must also have been issued for the server we meant to reach.
  ERR_clear_error();
  X509* cert = SSL_get0_peer_certificate(ssl);
  if (cert == nullptr) {
    post(diagnostics, "SSL Provider: the server presented no certificate");
    return false;
  }
  const bool matches = certificate_matches_host(cert, settings.host);
  ERR_clear_error();
  if (!matches) {
    post(diagnostics,
         "SSL Provider: server certificate does not match host name '" + settings.host + "'");
    return false;
  }
  return true;
}

void pg_transport::log_cipher(ssl_st* ssl) const {
  if (log_owner_ == nullptr || log_owner_->log_flags == 0) return;
  ERR_clear_error();
  const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
  char description[512] = {};
  if (cipher == nullptr ||
      SSL_CIPHER_description(cipher, description, sizeof description) == nullptr)
    return;
  std::string printable;
  for (const char* c = description; *c != '\0'; ++c)
    if (std::isprint(static_cast<unsigned char>(*c))) printable += *c;
  trace(log_owner_, LOG_DETAIL, "SSL using cypher '%s'", printable.c_str());
}

bool pg_transport::handshake(const tls_settings& settings, std::vector<std::string>* diagnostics) {
  trace(log_owner_, LOG_DETAIL, "Starting SSL handshake");
  cert_hash_.clear();
  if (fd_ < 0 || ssl_) {
    post(diagnostics, fd_ < 0 ? "Required SSL (no open connection)"
                              : "Required SSL (a TLS session is already active)");
    return false;
  }

  ctx_ptr ctx = make_context(settings, diagnostics);
  if (!ctx) return false;
  ERR_clear_error();
  session_ptr ssl(SSL_new(ctx.get()));
  if (!ssl) {
    post(diagnostics, "Required SSL (failed to allocate SSL)");
    post_openssl_errors(diagnostics);
    return false;
  }
  if (!settings.entropy.empty()) seed_entropy(settings.entropy);
  if (!load_client_identity(ssl.get(), settings, diagnostics)) return false;

  // Server name indication carries names only, never address literals.
  if (!settings.host.empty() && !is_ip_literal(settings.host)) {
    ERR_clear_error();
    if (SSL_set_tlsext_host_name(ssl.get(), settings.host.c_str()) != 1) {
      post(diagnostics, "Required SSL (invalid server name '" + settings.host + "')");
      post_openssl_errors(diagnostics);
      return false;
    }
  }
  ERR_clear_error();
  if (!attach_socket(ssl.get(), fd_)) {
    post(diagnostics, "Required SSL (failed to attach the socket)");
    post_openssl_errors(diagnostics);
    return false;
  }

  for (;;) {
    ERR_clear_error();
    const int ret = SSL_connect(ssl.get());
    trace(log_owner_, LOG_DETAIL, "ssl_handshake: SSL_connect returns %d", ret);
    if (ret == 1) break;
    const int saved = errno;
    const int error = SSL_get_error(ssl.get(), ret);
    if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) &&
        wait_for(error == SSL_ERROR_WANT_WRITE))
      continue;
    if (timed_out_) {
      ERR_clear_error();
      post(diagnostics, "timed out during the TLS handshake");
      return false;
    }
    trace(log_owner_, LOG_ERROR, "SSL_connect failed, ret=%d, ret1=%d", ret, error);
    if (error == SSL_ERROR_SYSCALL)
      trace(log_owner_, LOG_ERROR, "SSL_connect failed, ret1=SSL_ERROR_SYSCALL, errno=%d", saved);
    std::string reason;
    while (unsigned long err = ERR_get_error()) {
      char text[256];
      ERR_error_string_n(err, text, sizeof text);
      trace(log_owner_, LOG_ERROR, "SSL_connect failed, errn=%u, str='%s'", static_cast<long>(err),
            text);
      if (reason.empty()) reason = openssl_reason(err);
    }
    if (reason.empty())
      reason = error == SSL_ERROR_SYSCALL && saved != 0 ? std::system_category().message(saved)
                                                        : "the server closed the connection";
    post(diagnostics, "SSL handshake failed: " + reason);
    return false;
  }

  if (!judge_server_certificate(ssl.get(), settings, diagnostics)) return false;
  log_cipher(ssl.get());

  ERR_clear_error();
  cert_hash_ = server_end_point_hash(SSL_get0_peer_certificate(ssl.get()));
  trace(log_owner_, LOG_DETAIL, "server certificate hash of %d bytes",
        static_cast<int>(cert_hash_.size()));
  ERR_clear_error();
  ctx_ = std::move(ctx);
  ssl_ = std::move(ssl);
  return true;
}
