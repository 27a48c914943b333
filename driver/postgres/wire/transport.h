// The byte pipe between a connection and its server: TCP or Unix-domain socket, optional TLS, and the three
// primitives the protocol layers use (send a whole message, read what is there, close).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct addrinfo;
struct handle_header;
struct ssl_st;
struct ssl_ctx_st;

// The buffer TLS records are read through (see new_buffered_socket_bio).
inline constexpr int tls_read_buffer = 64 * 1024;

// TCP keepalive: after `idle` seconds without traffic the system probes the peer every
// `interval` seconds and, after `count` probes go unanswered, fails the connection, so that a
// wait no timeout bounds still ends when the peer is gone. Data the peer leaves unacknowledged
// for as long as that detection takes (idle + interval * count) fails it as well.
struct keepalive_settings {
  int idle = 60;
  int interval = 10;
  int count = 6;
};

struct tls_settings {
  bool trust_server_certificate = false;
  std::string host;              // the name or address the application asked for
  std::string certificate_root;  // CA file or directory; empty: the system's default store
  std::string certificate_file;  // client certificate (PEM)
  std::string private_key_file;  // client key (PEM)
  std::string entropy;           // a file or device mixed into the TLS seed; empty: none
};

class pg_transport {
 public:
  pg_transport();
  ~pg_transport();
  pg_transport(const pg_transport&) = delete;
  pg_transport& operator=(const pg_transport&) = delete;

  // Handle whose log settings the transport's log lines use (the owning connection).
  void set_log_owner(const handle_header* owner) { log_owner_ = owner; }

  // Resolves host:port and connects a close-on-exec TCP socket to the first address that
  // accepts, trying them in the resolver's order.
  // On failure fills *error with a one-line reason and returns false.
  bool open(const std::string& host, const std::string& port, std::string* error);
  // The same over resolved addresses (`name` says what they are, for the error).
  bool open_addresses(const addrinfo* list, const std::string& name, std::string* error);
  // Connects to the Unix-domain socket at `path` (the socket file itself).
  bool open_unix(const std::string& path, std::string* error);

  // Bounds on every wait for the peer: name resolution, connecting, the TLS handshake, reads
  // and writes. `overall` ends all waits at one point in time (a login timeout); `per_wait`
  // ends any single wait that lasts longer (a connection timeout: a peer that keeps sending
  // never reaches it). A wait cut short fails the call that waited, and timed_out() says so
  // until the next open. While a bound is set the socket does not block, so that no system
  // call can wait past it. Bounds stay set across close() and open().
  void set_limits(std::optional<std::chrono::steady_clock::time_point> overall,
                  std::optional<std::chrono::milliseconds> per_wait);
  bool timed_out() const { return timed_out_; }
  // While lifted, the per-wait bound does not apply (the bound itself stays set, and so does
  // the socket's mode): a statement's wait for its result is bounded by the watchdog instead.
  // Returns whether it was lifted before.
  bool lift_per_wait(bool lifted) { return std::exchange(per_wait_lifted_, lifted); }

  // TCP keepalive for the connections opened from now on (none: the system's default, off).
  void set_keepalive(std::optional<keepalive_settings> keepalive) { keepalive_ = keepalive; }

  // Sends the SSLRequest and reads the one-byte answer: true only for 'S'.
  bool request_tls(std::string* error);

  // Runs the TLS handshake and judges the server certificate. On failure returns false and
  // appends one text per diagnostic record (SQLSTATE 08001) the caller should post; the TLS
  // objects are freed and the socket stays open for the caller to close.
  bool handshake(const tls_settings& settings, std::vector<std::string>* diagnostics);

  // Writes every byte (loops over partial writes, EINTR and TLS retries). False on failure.
  // A sensitive message (a password) is never dumped to the log.
  bool send_all(const void* data, std::size_t size, bool sensitive = false);
  // Reads what is there, up to `capacity` bytes: the count (> 0), 0 at the end of the stream,
  // -1 on an error. Retries EINTR and TLS want-read/want-write.
  long read_some(void* buffer, std::size_t capacity);

  // A watchdog on every wait (reads and writes): a wait still going on at `when` calls
  // `expired` once (it may, say, ask the server to cancel) and goes on for at most `grace`
  // more; a wait that outlasts that fails as a bound would (timed_out() and abandoned() then
  // say so). From then on the socket does not block. Cleared by clear_deadline.
  void set_deadline(std::chrono::steady_clock::time_point when, std::function<void()> expired,
                    std::chrono::milliseconds grace);
  void clear_deadline();
  // Whether the last wait failed because the grace after a watchdog's expiry ran out.
  bool abandoned() const { return abandoned_; }

  // Reads what has arrived, up to `limit` bytes (decrypted under TLS), without waiting, and
  // appends it to `out`: whether it got some, nothing, or found the stream ended (the peer
  // closed it, or it failed; bytes that came before the end are appended all the same).
  enum class arrival { nothing, bytes, ended };
  arrival read_arrived(std::string& out, std::size_t limit);

  // Shuts the socket down in both directions; false when shutdown() fails.
  bool shutdown_socket();
  // Frees the TLS session and closes the descriptor; safe to call more than once.
  void close();

  // Takes over an already connected descriptor (tests feed the protocol layers through a
  // socketpair this way).
  void adopt_fd(int fd);

  bool is_open() const { return fd_ >= 0; }
  bool tls_active() const { return ssl_ != nullptr; }
  int fd() const { return fd_; }
  // The tls-server-end-point hash of the server certificate; empty when there is none.
  const std::vector<unsigned char>& server_cert_hash() const { return cert_hash_; }

 private:
  struct ctx_free {
    void operator()(ssl_ctx_st* ctx) const noexcept;
  };
  struct session_free {
    void operator()(ssl_st* ssl) const noexcept;
  };
  using ctx_ptr = std::unique_ptr<ssl_ctx_st, ctx_free>;
  using session_ptr = std::unique_ptr<ssl_st, session_free>;

  // Waits until the descriptor is readable (or writable); false when poll() fails or a bound
  // ends the wait (timed_out_ is then set).
  bool wait_for(bool writable) { return await(fd_, writable); }
  bool await(int fd, bool writable);
  // A socket once watched stays non-blocking until it is closed: a statement with a query
  // timeout sets the watchdog again at its next call.
  bool bounded() const { return overall_.has_value() || per_wait_.has_value() || watched_; }
  // Applies the blocking mode bounded() asks for.
  void apply_blocking_mode();
  // The watchdog's deadline passed during a wait: calls it (first time) or gives up (after
  // the grace). False when the wait must fail.
  bool deadline_passed();
  void set_keepalive_options(int fd) const;
  // Connects `fd` (made non-blocking) and waits for the outcome within the bounds; the socket
  // is left blocking when no bound is set. 0, or the errno of the failure.
  int connect_fd(int fd, const void* address, unsigned length);
  // The TLS context of one connection: protocol floor, trust anchors, quiet shutdown.
  ctx_ptr make_context(const tls_settings& settings, std::vector<std::string>* diagnostics) const;
  bool load_client_identity(ssl_st* ssl, const tls_settings& settings,
                            std::vector<std::string>* diagnostics) const;
  void seed_entropy(const std::string& source) const;
  bool judge_server_certificate(ssl_st* ssl, const tls_settings& settings,
                                std::vector<std::string>* diagnostics) const;
  void log_cipher(ssl_st* ssl) const;
  // Logs a diagnostic text and hands it to the caller.
  void post(std::vector<std::string>* diagnostics, const std::string& text) const;
  // Empties OpenSSL's error queue into "SSL error" diagnostics.
  void post_openssl_errors(std::vector<std::string>* diagnostics) const;

  // read_arrived under TLS: whole records only, the socket not waited for.
  arrival read_arrived_tls(std::string& out, std::size_t limit);

  const handle_header* log_owner_ = nullptr;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::optional<std::chrono::steady_clock::time_point> overall_;
  std::optional<std::chrono::milliseconds> per_wait_;
  bool per_wait_lifted_ = false;
  bool timed_out_ = false;
  bool abandoned_ = false;
  bool watched_ = false;
  bool deadline_fired_ = false;
  std::function<void()> expired_;
  std::chrono::milliseconds grace_{0};
  std::optional<keepalive_settings> keepalive_;
  int fd_ = -1;
  ctx_ptr ctx_;
  session_ptr ssl_;
  std::vector<unsigned char> cert_hash_;
};
