// Peers on the loopback interface that stand in for the fixture server or between it and the
// driver: a proxy that can cut or stall the stream, and servers that never answer. Every wait
// in them is bounded, so that a test that goes wrong still ends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "odbc_fixture.h"

// A TCP socket listening on 127.0.0.1 at a free port.
class loopback_listener {
 public:
  explicit loopback_listener(int backlog = 4) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~loopback_listener() {
    if (filler_ >= 0) ::close(filler_);
    if (fd_ >= 0) ::close(fd_);
  }
  loopback_listener(const loopback_listener&) = delete;
  loopback_listener& operator=(const loopback_listener&) = delete;

  int port() const { return port_; }
  int descriptor() const { return fd_; }
  // Connects once without being accepted: with a backlog of 0 the queue is then full, and the
  // system answers no further connection attempt until the test ends.
  void fill_backlog() {
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (filler_ >= 0) static_cast<void>(::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a));
  }
  // Waits up to 30 s (or until `stop`) for one connection: its descriptor, or -1.
  int accept_one(const std::atomic<bool>& stop) const {
    for (int i = 0; i < 300 && !stop.load(); ++i) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
  }

 private:
  int fd_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

// Takes one connection and never answers it. With `agree_to_tls` it first reads the client's
// TLS request and answers 'S', so that the client goes on to a TLS handshake that gets no reply.
class silent_server {
 public:
  explicit silent_server(bool agree_to_tls) {
    worker_ = std::thread([this, agree_to_tls] {
      const int client = listener_.accept_one(stop_);
      if (client < 0) return;
      char request[8];
      if (agree_to_tls && ::recv(client, request, sizeof request, MSG_WAITALL) == sizeof request)
        static_cast<void>(::write(client, "S", 1));
      while (!stop_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::close(client);
    });
  }
  ~silent_server() {
    stop_.store(true);
    worker_.join();
  }
  silent_server(const silent_server&) = delete;
  silent_server& operator=(const silent_server&) = delete;

  int port() const { return listener_.port(); }

 private:
  loopback_listener listener_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

// What a loopback_proxy does to the streams of its first connection. Offsets count the bytes
// from the server to the client, from the start of the stream or, with `after_sent`, from the
// moment the client's stream to the server first holds that text (the reply to a query, say).
struct stream_faults {
  static constexpr std::size_t never = std::numeric_limits<std::size_t>::max();
  std::string after_sent;               // where the offsets start (empty: at the start)
  std::size_t cut_at = never;           // closes both sides once this many bytes reached the client
  std::size_t stall_at = never;         // forwards nothing more either way from this offset on
  std::size_t corrupt_at = never;       // the byte at this offset is XORed with corrupt_mask
  unsigned char corrupt_mask = 0;
  // Each occurrence of `rewrite_sent` in what the client sends (within one read) reaches the
  // server as `rewritten_as`, of the same length: a changed byte on the way to the server.
  std::string rewrite_sent, rewritten_as;
  // A stall ends after this long by closing both sides, so that a client that would wait for
  // ever still gets an answer (a lost connection) and the test ends.
  std::chrono::milliseconds stall_limit{30000};
};

// A proxy for one client connection: it forwards both ways to the fixture server, doing what
// its stream_faults say: closing both sides as a network that fails mid-reply would, stalling
// as a server or network that hangs would (both connections stay open, up to the stall
// limit), or corrupting a byte.
// stall() stalls at once. Connections after the first one (a cancel request, say) are
// forwarded untouched. The bytes that reached the client from where the offsets start are
// kept, so that a test can find the offset of a message in a run without faults.
class loopback_proxy {
 public:
  explicit loopback_proxy(std::size_t cut_after = stream_faults::never) : loopback_proxy(stream_faults{}) {
    faults_.cut_at = cut_after;
  }
  explicit loopback_proxy(stream_faults faults) : faults_(std::move(faults)) {
    if (listener_.port() > 0) worker_ = std::thread([this] { run(); });
  }
  ~loopback_proxy() {
    stop_.store(true);
    if (worker_.joinable()) worker_.join();
    for (std::thread& t : others_) t.join();
  }
  loopback_proxy(const loopback_proxy&) = delete;
  loopback_proxy& operator=(const loopback_proxy&) = delete;

  int port() const { return listener_.port(); }
  bool cut() const { return cut_.load(); }
  bool stalled() const { return stalled_.load(); }
  int rewrites() const { return rewrites_.load(); }
  void stall() { stalled_.store(true); }
  // The bytes forwarded to the client from where the offsets start.
  std::string reply() {
    std::lock_guard lock(mutex_);
    return reply_;
  }

 private:
  static int connect_upstream() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(fixture_env::port())));
    ::inet_pton(AF_INET, fixture_env::host().c_str(), &a.sin_addr);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }

  // Forwards a later connection both ways, untouched, until either side ends it.
  void forward(int client) {
    const int server = connect_upstream();
    char buffer[4096];
    while (server >= 0 && !stop_.load()) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 100) <= 0) continue;
      const bool from_client = (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      const int in = from_client ? client : server;
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n <= 0 || ::write(from_client ? server : client, buffer, static_cast<std::size_t>(n)) != n) break;
    }
    if (server >= 0) ::close(server);
    ::close(client);
  }

  // Takes a later connection when one is waiting.
  void accept_other() {
    pollfd p{listener_.descriptor(), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return;
    const int fd = ::accept4(listener_.descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) others_.emplace_back([this, fd] { forward(fd); });
  }

  void rewrite(char* bytes, std::size_t size) {
    const std::string& from = faults_.rewrite_sent;
    if (from.empty() || from.size() != faults_.rewritten_as.size()) return;
    for (char* at = std::search(bytes, bytes + size, from.begin(), from.end()); at != bytes + size;
         at = std::search(at + from.size(), bytes + size, from.begin(), from.end())) {
      std::copy(faults_.rewritten_as.begin(), faults_.rewritten_as.end(), at);
      ++rewrites_;
    }
  }

  // Bytes from the server: how many may go now, and whether the stream ends or stalls here.
  std::size_t room(std::size_t offset) const {
    if (!counting_) return std::numeric_limits<std::size_t>::max();
    return std::min(faults_.cut_at, faults_.stall_at) - offset;
  }

  void run() {
    const int client = listener_.accept_one(stop_);
    if (client < 0) return;
    const int server = connect_upstream();
    counting_ = faults_.after_sent.empty();
    std::string sent;
    std::size_t offset = 0;  // bytes sent to the client since counting_
    std::optional<std::chrono::steady_clock::time_point> stalled_since;
    char buffer[16384];
    while (server >= 0 && !stop_.load()) {
      accept_other();
      if (counting_ && offset >= faults_.cut_at) {
        cut_.store(true);
        break;
      }
      if (counting_ && offset >= faults_.stall_at) stalled_.store(true);
      if (stalled_.load()) {
        if (!stalled_since) stalled_since = std::chrono::steady_clock::now();
        if (std::chrono::steady_clock::now() - *stalled_since > faults_.stall_limit) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 100) <= 0) continue;
      if ((p[0].revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n > 0) rewrite(buffer, static_cast<std::size_t>(n));
        if (n <= 0 || ::write(server, buffer, static_cast<std::size_t>(n)) != n) break;
        if (!counting_) {
          sent.append(buffer, static_cast<std::size_t>(n));
          counting_ = sent.find(faults_.after_sent) != std::string::npos;
        }
        continue;  // a cut or stall right after the text is seen first
      }
      if ((p[1].revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t n = ::read(server, buffer, std::min(sizeof buffer, room(offset)));
        if (n <= 0) break;
        const auto size = static_cast<std::size_t>(n);
        if (counting_ && faults_.corrupt_at >= offset && faults_.corrupt_at - offset < size)
          buffer[faults_.corrupt_at - offset] = static_cast<char>(buffer[faults_.corrupt_at - offset] ^ faults_.corrupt_mask);
        // Recorded before it is forwarded: once the client has read a byte, reply() has it.
        if (counting_) {
          offset += size;
          std::lock_guard lock(mutex_);
          reply_.append(buffer, size);
        }
        if (::write(client, buffer, size) != n) break;
      }
    }
    if (server >= 0) ::close(server);
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
  }

  stream_faults faults_;
  bool counting_ = false;
  loopback_listener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stalled_{false};
  std::atomic<bool> cut_{false};
  std::atomic<int> rewrites_{0};
  std::mutex mutex_;
  std::string reply_;
  std::vector<std::thread> others_;
  std::thread worker_;
};
