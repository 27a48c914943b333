// The socket half of the transport: resolving and connecting, the TLS request, writing whole
// messages, reading what has arrived, the bounds on waiting, and closing.
#include "transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <netinet/tcp.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "resolver.h"
#include "trace.h"

namespace {

// SSL_get_error reads the thread's error queue, so nothing stale may be left in it before a
// read or write. Clearing an empty queue walks and frees all its slots (several hundred
// instructions); looking at it first costs a few dozen.
void clear_stale_tls_errors() {
  if (ERR_peek_error() != 0) ERR_clear_error();
}

// Turns an errno value into the system's message text for diagnostics.
std::string system_text(int err) { return std::system_category().message(err); }

// A hex dump of traffic, through the same flag test as trace().
template <class... A>
void dump(const handle_header* h, int level, const void* data, std::size_t size, log_site site,
          A... args) {
  if (h != nullptr && h->log_flags != 0)
    log_pkt(h, source_base_name(site.where.file_name()), static_cast<int>(site.where.line()), level,
            data, static_cast<long>(size), site.format, args...);
}

// A null error pointer means the caller wants no text, so the string is dropped.
void set_error(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// "127.0.0.1:5432" or "[::1]:5432".
std::string numeric_address(const addrinfo* a) {
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  // The numeric flags keep this from doing reverse lookups. If the conversion fails, a generic
  // name keeps the error message readable.
  if (getnameinfo(a->ai_addr, a->ai_addrlen, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "the server";
  // IPv6 addresses are bracketed so that the port's colon is not read as part of the address.
  if (a->ai_family == AF_INET6) return std::string("[") + host + "]:" + port;
  return std::string(host) + ":" + port;
}

// Switches O_NONBLOCK off (blocking) or on; false when fcntl fails.
bool set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  // The second fcntl is skipped when O_NONBLOCK is already as wanted.
  return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

}  // namespace

// These are the deleters of ctx_ and ssl_, so both are released by OpenSSL's own free functions.
void pg_transport::ctx_free::operator()(ssl_ctx_st* ctx) const noexcept { SSL_CTX_free(ctx); }
void pg_transport::session_free::operator()(ssl_st* ssl) const noexcept { SSL_free(ssl); }

pg_transport::pg_transport() = default;
pg_transport::~pg_transport() { close(); }

// The resolver is bounded by the same overall deadline as the connect. When it fails, its own
// timed_out flag and error text become this transport's.
bool pg_transport::open(const std::string& host, const std::string& port, std::string* error) {
  close();
  timed_out_ = false;
  resolution found = resolve_host(host, port, overall_);
  if (!found.addresses) {
    timed_out_ = found.timed_out;
    trace(log_owner_, LOG_ERROR, "getaddrinfo failed \n\r");
    set_error(error, std::move(found.error));
    return false;
  }
  return open_addresses(found.addresses.get(), "host '" + host + "'", error);
}

// `name` appears only in the error used when no address is tried at all.
bool pg_transport::open_addresses(const addrinfo* list, const std::string& name, std::string* error) {
  close();
  timed_out_ = false;
  // Every address is tried in the order the resolver gives them (localhost is often ::1 and
  // then 127.0.0.1); the error names the last failure.
  int fd = -1;
  std::string where;
  std::string last_error = name + " resolved to no usable address";
  // The loop stops at the first socket that connects. It also stops once a connect has timed out,
  // because the overall bound is then spent for every remaining address.
  for (const addrinfo* a = list; a != nullptr && fd < 0 && !timed_out_; a = a->ai_next) {
    // Families other than IPv4 and IPv6 are skipped. If every entry is skipped, the "no usable
    // address" text stays as the error.
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    where = numeric_address(a);
    // SOCK_CLOEXEC keeps the descriptor from passing to programs started with exec.
    const int candidate = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (candidate < 0) {
      const int saved = errno;
      trace(log_owner_, LOG_ERROR, "socket failed, errno=%d", saved);
      last_error = "could not create a socket: " + system_text(saved);
      continue;
    }
    if (const int err = connect_fd(candidate, a->ai_addr, a->ai_addrlen); err != 0) {
      ::close(candidate);
      trace(log_owner_, LOG_ERROR, "connect to %s failed, errno=%d", where.c_str(), err);
      last_error = timed_out_ ? "timed out connecting to " + where
                              : "could not connect to " + where + ": " + system_text(err);
      continue;
    }
    fd = candidate;
  }
  if (fd < 0) {
    set_error(error, last_error);
    return false;
  }
  trace(log_owner_, LOG_DETAIL, "connected to %s", where.c_str());
  // Every message goes out whole in one write; holding back a small write until the last one
  // is acknowledged (Nagle) would stall exchanges such as the TLS handshake's last flight
  // followed at once by the StartupMessage for the peer's delayed-ACK time.
  int on = 1;
  // The return value is not checked: if this fails, Nagle stays on and the connection still works.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  set_keepalive_options(fd);
  fd_ = fd;
  return true;
}

void pg_transport::set_keepalive_options(int fd) const {
  if (!keepalive_) return;
  const keepalive_settings& k = *keepalive_;
  const int on = 1;
  // The user timeout is the full time keepalive takes to give up, in milliseconds. For example,
  // idle 60 s, interval 10 s and count 6 give 60 + 60 = 120 s, which is 120000 ms.
  const unsigned user_timeout_ms = static_cast<unsigned>(k.idle + k.interval * k.count) * 1000U;
  // The && chain stops at the first failing call, so the errno logged below belongs to that call.
  const bool set = setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
                   setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k.idle, sizeof k.idle) == 0 &&
                   setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k.interval, sizeof k.interval) == 0 &&
                   setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &k.count, sizeof k.count) == 0 &&
                   setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms) == 0;
  // Without keepalive the connection still works; only a dead peer goes unnoticed longer.
  if (!set) trace(log_owner_, LOG_ERROR, "setting the keepalive options failed, errno=%d", errno);
}

bool pg_transport::open_unix(const std::string& path, std::string* error) {
  close();
  timed_out_ = false;
  const std::string name = "Unix-domain socket '" + path + "'";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zero-filled and the path must be shorter than sun_path, so the byte after the
  // copied path is always a terminating NUL. An empty path is refused.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    set_error(error, "could not connect to " + name + ": the path must have 1 to " +
                         std::to_string(sizeof address.sun_path - 1) + " bytes");
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    set_error(error, "could not create a socket: " + system_text(errno));
    return false;
  }
  if (const int err = connect_fd(fd, &address, sizeof address); err != 0) {
    ::close(fd);
    trace(log_owner_, LOG_ERROR, "connect to %s failed, errno=%d", path.c_str(), err);
    set_error(error, timed_out_ ? "timed out connecting to " + name
                                : "could not connect to " + name + ": " + system_text(err));
    return false;
  }
  trace(log_owner_, LOG_DETAIL, "connected to %s", name.c_str());
  fd_ = fd;
  return true;
}

// Returns 0 or an errno value and never closes the descriptor; the caller does that on failure.
int pg_transport::connect_fd(int fd, const void* address, unsigned length) {
  // A non-blocking connect, so that the wait for its outcome keeps to the bounds.
  if (!set_blocking(fd, false)) return errno;
  if (::connect(fd, static_cast<const sockaddr*>(address), length) != 0) {
    // EINTR leaves the connect going on in the background, as EINPROGRESS does.
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    // A wait that ends on the bounds reports ETIMEDOUT; a poll failure reports poll's errno.
    if (!await(fd, true)) return timed_out_ ? ETIMEDOUT : errno;
    int err = 0;
    socklen_t size = sizeof err;
    // SO_ERROR holds the result of the connect that finished in the background.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) < 0) return errno;
    if (err != 0) return err;
  }
  // An unbounded transport returns to blocking I/O. A bounded one stays non-blocking, so every
  // later read and write waits through await.
  if (!bounded() && !set_blocking(fd, true)) return errno;
  return 0;
}

// `overall` is an absolute end for everything, and `per_wait` limits each single wait. The
// blocking mode of an already open socket is re-applied at once.
void pg_transport::set_limits(std::optional<std::chrono::steady_clock::time_point> overall,
                              std::optional<std::chrono::milliseconds> per_wait) {
  overall_ = overall;
  per_wait_ = per_wait;
  apply_blocking_mode();
}

void pg_transport::apply_blocking_mode() {
  // The socket is non-blocking exactly when bounded() holds. Failure is only logged, and the
  // socket keeps its current mode.
  if (fd_ >= 0 && !set_blocking(fd_, !bounded()))
    trace(log_owner_, LOG_ERROR, "fcntl failed, errno=%d", errno);
}

bool pg_transport::request_tls(std::string* error) {
  // Length 8 and the request code 80877103, both big-endian.
  static constexpr unsigned char request[8] = {0x00, 0x00, 0x00, 0x08, 0x04, 0xD2, 0x16, 0x2F};
  // TLS can be requested only once, on an open plain socket.
  if (fd_ < 0 || ssl_) {
    set_error(error, "no plain connection on which to request TLS");
    return false;
  }
  if (!send_all(request, sizeof request)) {
    set_error(error, timed_out_ ? "timed out sending the TLS request" : "could not send the TLS request");
    return false;
  }
  // Exactly one byte: anything after an 'S' is the server's part of the TLS handshake.
  unsigned char answer = 0;
  // ssl_ is still empty here, so this takes the plain read path and reads just the one byte.
  long n = read_some(&answer, 1);
  if (n <= 0) {
    set_error(error, n == 0        ? "server closed the connection before answering the TLS request"
                     : timed_out_ ? "timed out waiting for the answer to the TLS request"
                                  : "could not read the answer to the TLS request");
    return false;
  }
  trace(log_owner_, LOG_DETAIL, "TLS request answered with 0x%x", static_cast<int>(answer));
  if (answer == 'S') return true;
  set_error(error,
            answer == 'N' ? "server does not support TLS" : "unexpected answer to the TLS request");
  return false;
}

// Returns true once the descriptor is ready. On false, errno is set, and timed_out_ is set as well
// when a bound or the deadline ran out.
bool pg_transport::await(int fd, bool writable) {
  using namespace std::chrono;
  // The wait ends at the overall bound, or after the per-wait bound, whichever comes first.
  // The watchdog's deadline does not end the wait by itself (see deadline_passed).
  std::optional<steady_clock::time_point> until = overall_;
  // per_wait_lifted_ switches the per-wait bound off. With the overall end 10 s away and per_wait
  // 3 s, the wait ends in 3 s; with the overall end 2 s away, it stays at 2 s.
  if (per_wait_ && !per_wait_lifted_ && (!until || steady_clock::now() + *per_wait_ < *until))
    until = steady_clock::now() + *per_wait_;
  pollfd p{fd, static_cast<short>(writable ? POLLOUT : POLLIN), 0};
  for (;;) {
    int timeout = -1;
    if (until || deadline_) {
      const auto now = steady_clock::now();
      // The watchdog deadline is handled first when it comes before `until`. The first time,
      // deadline_passed runs the callback and moves the deadline on by the grace period, and the
      // loop waits again. The second time, the wait fails.
      if (deadline_ && *deadline_ <= now && (!until || *deadline_ < *until)) {
        if (!deadline_passed()) return false;
        continue;
      }
      const auto end = !until ? *deadline_ : deadline_ ? std::min(*until, *deadline_) : *until;
      // Rounding up means a remainder of 0.4 ms still polls for 1 ms instead of failing the wait
      // early.
      const auto left = ceil<milliseconds>(end - now);
      if (left.count() <= 0) {
        timed_out_ = true;
        trace(log_owner_, LOG_ERROR, "no answer from the server in time");
        errno = ETIMEDOUT;
        return false;
      }
      // poll takes an int timeout, so long waits are clamped to INT_MAX milliseconds.
      timeout = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    }
    const int ready = ::poll(&p, 1, timeout);
    if (ready > 0) return true;
    // A poll that timed out goes round to the check above.
    if (ready < 0 && errno != EINTR) {
      const int saved = errno;
      trace(log_owner_, LOG_ERROR, "poll failed, errno=%d", saved);
      errno = saved;
      return false;
    }
  }
}

// Loops until every byte is written or a failure occurs. `sensitive` keeps the bytes out of the
// packet dump.
bool pg_transport::send_all(const void* data, std::size_t size, bool sensitive) {
  if (fd_ < 0) {
    trace(log_owner_, LOG_ERROR, "send on a closed connection");
    return false;
  }
  const char* via = ssl_ ? " via SSL" : "";
  if (sensitive)
    trace(log_owner_, LOG_DETAIL, "Sending %l bytes%s (contents not logged)",
          static_cast<long long>(size), via);
  else
    dump(log_owner_, LOG_PKTDUMP, data, size, "Sending %l bytes%s", static_cast<long long>(size),
         via);

  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // SSL_write takes an int length, so huge buffers go out in chunks of at most INT_MAX bytes.
    const std::size_t chunk = std::min<std::size_t>(size, INT_MAX);
    if (ssl_) {
      clear_stale_tls_errors();
      int n = SSL_write(ssl_.get(), p, static_cast<int>(chunk));
      if (n > 0) {
        p += n;
        size -= static_cast<std::size_t>(n);
        continue;
      }
      // errno is saved before SSL_get_error and the ERR calls can change it.
      int saved = errno;
      int e = SSL_get_error(ssl_.get(), n);
      // A TLS write may first need to read, for example during a renegotiation. wait_for is told
      // whether the socket has to become writable or readable.
      if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) &&
          wait_for(e == SSL_ERROR_WANT_WRITE))
        continue;
      char text[256] = "no error queued";
      if (unsigned long err = ERR_get_error(); err != 0) ERR_error_string_n(err, text, sizeof text);
      trace(log_owner_, LOG_ERROR, "SSL_write failed, ret=%d, error=%d, errno=%d, str='%s'", n, e,
            saved, text);
      ERR_clear_error();
      return false;
    }
    // MSG_NOSIGNAL makes writing to a closed peer fail with EPIPE instead of raising SIGPIPE.
    ssize_t n = ::send(fd_, p, chunk, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A send that returns 0 falls through to the failure path.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(true)) continue;
    trace(log_owner_, LOG_ERROR, "send failed, errno=%d", n < 0 ? errno : 0);
    return false;
  }
  return true;
}

// Arms the watchdog: `expired` runs once at `when`, and the wait then goes on for `grace` before
// it is abandoned. The first arming re-applies the blocking mode so that waits go through await.
void pg_transport::set_deadline(std::chrono::steady_clock::time_point when, std::function<void()> expired,
                                std::chrono::milliseconds grace) {
  deadline_ = when;
  expired_ = std::move(expired);
  grace_ = grace;
  deadline_fired_ = false;
  abandoned_ = false;
  if (!watched_) {
    watched_ = true;
    apply_blocking_mode();
  }
}

// This does not reset deadline_fired_ or abandoned_; set_deadline resets both when it arms again.
void pg_transport::clear_deadline() {
  deadline_.reset();
  expired_ = nullptr;
}

// This works in two stages. With the deadline at T and a grace of 5 s, the callback runs at T and
// waiting continues. At T+5 s the wait fails with ETIMEDOUT, and abandoned_ and timed_out_ are
// set.
bool pg_transport::deadline_passed() {
  if (!deadline_fired_) {
    trace(log_owner_, LOG_DETAIL, "no reply by the deadline");
    deadline_fired_ = true;
    deadline_ = std::chrono::steady_clock::now() + grace_;
    // Moving the callback into a local before calling it means it runs at most once. It also means
    // a callback that calls set_deadline cannot destroy itself while running.
    std::function<void()> expired = std::move(expired_);
    expired_ = nullptr;
    if (expired) expired();
    return true;
  }
  trace(log_owner_, LOG_ERROR, "no answer from the server after the deadline");
  deadline_.reset();
  timed_out_ = true;
  abandoned_ = true;
  errno = ETIMEDOUT;
  return false;
}

// Returns the number of bytes read, 0 for an end of stream (orderly or not), or -1 for an error, a
// failed wait or an empty request.
long pg_transport::read_some(void* buffer, std::size_t capacity) {
  if (fd_ < 0 || capacity == 0) return -1;
  const std::size_t want = std::min<std::size_t>(capacity, INT_MAX);
  for (;;) {
    if (ssl_) {
      clear_stale_tls_errors();
      int n = SSL_read(ssl_.get(), buffer, static_cast<int>(want));
      if (n > 0) {
        dump(log_owner_, LOG_PKTDUMP, buffer, static_cast<std::size_t>(n),
             "Received %d bytes via SSL", n);
        return n;
      }
      int saved = errno;
      int e = SSL_get_error(ssl_.get(), n);
      // The queue is peeked, not popped, so the checks below can still read it.
      unsigned long queued = ERR_peek_error();
      switch (e) {
        case SSL_ERROR_ZERO_RETURN:
          trace(log_owner_, LOG_DETAIL, "SSL connection closed by the server");
          return 0;
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
          if (wait_for(e == SSL_ERROR_WANT_WRITE)) continue;
          return -1;
        case SSL_ERROR_SYSCALL:
          // An empty error queue with n == 0 or errno 0 means the peer closed the socket without
          // close_notify. This is reported as an end of stream, not an error.
          if (queued == 0 && (n == 0 || saved == 0)) {
            trace(log_owner_, LOG_ERROR, "SSL connection ended without a close notification");
            return 0;
          }
          trace(log_owner_, LOG_ERROR, "Reading data from SSL SSL_ERROR_SYSCALL, errno = %d",
                saved);
          ERR_clear_error();
          return -1;
        default:
          // The same unexpected end can also be reported as an SSL-library error with this reason;
          // it too is treated as an end of stream.
          if (ERR_GET_LIB(queued) == ERR_LIB_SSL &&
              ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            trace(log_owner_, LOG_ERROR, "SSL connection ended without a close notification");
            ERR_clear_error();
            return 0;
          }
          trace(log_owner_, LOG_ERROR, "Reading data from SSL %d %d %d", static_cast<int>(want), n,
                e);
          ERR_clear_error();
          return -1;
      }
    }
    ssize_t n = ::read(fd_, buffer, want);
    if (n > 0) {
      dump(log_owner_, LOG_PKTDUMP, buffer, static_cast<std::size_t>(n), "Received %l bytes",
           static_cast<long long>(n));
      return static_cast<long>(n);
    }
    if (n == 0) {
      trace(log_owner_, LOG_DETAIL, "connection closed by the server");
      return 0;
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(false)) continue;
    trace(log_owner_, LOG_ERROR, "read failed, errno=%d", errno);
    return -1;
  }
}

// Appends at most `limit` bytes that have already arrived, never waiting. For example, with 6000
// bytes waiting and a limit of 10000, it reads 4096, then 1904, then hits EAGAIN and returns
// bytes.
pg_transport::arrival pg_transport::read_arrived(std::string& out, std::size_t limit) {
  if (fd_ < 0) return arrival::ended;
  if (ssl_) return read_arrived_tls(out, limit);
  const std::size_t had = out.size();
  char chunk[4096];
  while (out.size() - had < limit) {
    // MSG_DONTWAIT keeps this from blocking even when the socket itself is in blocking mode.
    const ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, limit - (out.size() - had)), MSG_DONTWAIT);
    if (n > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // An orderly close or any other error returns ended, even if bytes were appended earlier in
    // this call.
    return arrival::ended;
  }
  return out.size() > had ? arrival::bytes : arrival::nothing;
}

pg_transport::arrival pg_transport::read_arrived_tls(std::string& out, std::size_t limit) {
  // The socket must not be waited for: a blocking one is switched for the read.
  const bool switched = !bounded() && set_blocking(fd_, false);
  const std::size_t had = out.size();
  arrival result = arrival::nothing;
  char chunk[4096];
  while (out.size() - had < limit) {
    clear_stale_tls_errors();
    const int n = SSL_read(ssl_.get(), chunk, static_cast<int>(std::min(sizeof chunk, limit - (out.size() - had))));
    if (n > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    // A record not whole yet, or none: nothing more for now. A close_notify, the end of the stream
    // or a broken record ends the connection.
    const int e = SSL_get_error(ssl_.get(), n);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) result = arrival::ended;
    break;
  }
  // This clears what the read left in the queue, so the next TLS call's SSL_get_error is not
  // misled.
  ERR_clear_error();
  if (switched) set_blocking(fd_, true);
  // An ended connection is reported even when this call appended bytes to `out`.
  if (result == arrival::ended) return result;
  return out.size() > had ? arrival::bytes : arrival::nothing;
}

// Shuts down both directions but leaves the descriptor open; close() still has to release it.
bool pg_transport::shutdown_socket() {
  if (fd_ < 0) return false;
  return ::shutdown(fd_, SHUT_RDWR) == 0;
}

// The TLS session is shut down and freed before the context is freed and the socket is closed.
// SSL_shutdown's result is ignored.
void pg_transport::close() {
  clear_deadline();
  if (ssl_) {
    // The context asks for a quiet shutdown: nothing more is written to the peer.
    ERR_clear_error();
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
    ssl_.reset();
  }
  ctx_.reset();
  // Clearing this keeps a later connection from reusing the old certificate's channel-binding
  // hash.
  cert_hash_.clear();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // The next set_deadline sees watched_ as false and re-applies the blocking mode for the new
  // socket.
  watched_ = false;
  abandoned_ = false;
}

// Takes ownership of `fd`: a later close() or the destructor closes it.
void pg_transport::adopt_fd(int fd) {
  close();
  timed_out_ = false;
  fd_ = fd;
  // Only a bounded transport changes the adopted socket's mode; otherwise it is left as given.
  if (bounded()) set_blocking(fd_, false);
}
