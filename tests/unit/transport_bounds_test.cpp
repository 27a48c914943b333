// The transport's bounds on waiting (the login and connection timeouts rest on them), the
// time-bounded name lookup, and the route a connection's settings describe, Unix-domain
// sockets included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "handles.h"
#include "my_string.h"
#include "resolver.h"
#include "server_route.h"
#include "transport.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

struct socket_pair {
  int ends[2] = {-1, -1};
  socket_pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
  ~socket_pair() {
    for (int fd : ends)
      if (fd >= 0) ::close(fd);
  }
  // Hands the descriptor over and marks the slot -1 so the destructor does not close what the
  // transport now owns.
  int release(int i) { return std::exchange(ends[i], -1); }
};

// A TCP socket listening on 127.0.0.1 at a free port (empty when that failed).
struct loopback_listener {
  // Initialized before the constructor body runs. If socket fails, fd is -1, bind fails and port
  // stays empty, which the tests check.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  std::string port;
  explicit loopback_listener(int backlog) {
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in address is 0 from value-initialization, so bind takes a free one. getsockname
    // then writes the chosen port back into address, which tests use to connect.
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && ::listen(fd, backlog) == 0)
      port = std::to_string(ntohs(address.sin_port));
  }
  ~loopback_listener() {
    if (fd >= 0) ::close(fd);
  }
  loopback_listener(const loopback_listener&) = delete;
  loopback_listener& operator=(const loopback_listener&) = delete;
};

bool blocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0; }

// How long `f` took.
template <class F>
steady_clock::duration timed(F f) {
  const auto start = steady_clock::now();
  f();
  return steady_clock::now() - start;
}

// set_limits takes the overall deadline first and the per-wait bound second. With only a 300 ms
// per-wait bound and a peer that never writes, read_some must return -1 with timed_out() set. The
// 250 ms floor allows timer slack, and the 3 s ceiling catches a wait that ignored the bound.
TEST(TransportBounds, AWaitLongerThanThePerWaitBoundFailsTheRead) {
  socket_pair sp;
  pg_transport t;
  t.adopt_fd(sp.release(0));
  t.set_limits(std::nullopt, 300ms);
  char buffer[16];
  long n = 0;
  const auto took = timed([&] { n = t.read_some(buffer, sizeof buffer); });
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(t.timed_out());
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);
}

TEST(TransportBounds, APeerThatKeepsSendingNeverReachesThePerWaitBound) {
  socket_pair sp;
  pg_transport t;
  t.adopt_fd(sp.release(0));
  t.set_limits(std::nullopt, 400ms);
  // The peer writes one byte every 100 ms, eight in all. The whole read takes about 800 ms, but no
  // single wait nears 400 ms, so the bound must restart whenever data arrives. The descriptor
  // stays owned by sp and is closed only after join.
  std::thread peer([fd = sp.ends[1]] {
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(::write(fd, "x", 1), 1);
    }
  });
  std::size_t received = 0;
  char buffer[16];
  const auto took = timed([&] {
    while (received < 8) {
      const long n = t.read_some(buffer, sizeof buffer);
      // A timeout or end of stream leaves the loop early, and the count check below then fails.
      if (n <= 0) break;
      received += static_cast<std::size_t>(n);
    }
  });
  peer.join();
  EXPECT_EQ(received, 8u);
  EXPECT_FALSE(t.timed_out());
  EXPECT_GT(took, 400ms);  // longer in all than any one wait may last
}

TEST(TransportBounds, TheOverallBoundEndsReadsWritesAndTheHandshake) {
  // Only an overall deadline 300 ms ahead. Each block below gets a fresh pair and transport and
  // must stop at that deadline.
  const auto bounded = [](pg_transport& t, socket_pair& sp) {
    t.adopt_fd(sp.release(0));
    t.set_limits(steady_clock::now() + 300ms, std::nullopt);
  };
  {
    socket_pair sp;
    pg_transport t;
    bounded(t, sp);
    char buffer[16];
    EXPECT_EQ(t.read_some(buffer, sizeof buffer), -1);
    EXPECT_TRUE(t.timed_out());
  }
  {
    // Nobody reads: the socket buffers fill and the write waits.
    socket_pair sp;
    pg_transport t;
    bounded(t, sp);
    // 16 << 20 is 16,777,216 zero bytes.
    const std::vector<unsigned char> bytes(16 << 20);
    bool sent = true;
    EXPECT_LT(timed([&] { sent = t.send_all(bytes.data(), bytes.size()); }), 3s);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(t.timed_out());
  }
  {
    socket_pair sp;
    pg_transport t;
    bounded(t, sp);
    tls_settings settings;
    settings.host = "localhost";
    std::vector<std::string> diagnostics;
    // The peer never answers, so only the deadline ends the handshake. It must leave exactly one
    // diagnostic and keep the socket open for the caller.
    EXPECT_FALSE(t.handshake(settings, &diagnostics));
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0], "timed out during the TLS handshake");
    EXPECT_TRUE(t.is_open());
  }
}

TEST(TransportBounds, AConnectTheServerDoesNotAnswerEndsAtTheOverallBound) {
  // A listener with a backlog of 0 and one connection waiting: further connection attempts
  // get no answer at all.
  const loopback_listener listener(0);
  ASSERT_FALSE(listener.port.empty());
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Must succeed before the transport tries. The filler stays connected until the end so the queue
  // stays full for the whole attempt.
  ASSERT_EQ(::connect(filler, reinterpret_cast<const sockaddr*>(&listener.address), sizeof listener.address), 0);
  const std::string& port = listener.port;

  pg_transport t;
  t.set_limits(steady_clock::now() + 500ms, std::nullopt);
  std::string error;
  bool opened = true;
  EXPECT_LT(timed([&] { opened = t.open("127.0.0.1", port, &error); }), 3s);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(t.timed_out());
  EXPECT_EQ(error, "timed out connecting to 127.0.0.1:" + port);
  ::close(filler);
}

// set_limits makes the descriptor non-blocking whenever either bound is set and blocking again
// when both are cleared. A freshly adopted descriptor is left blocking.
TEST(TransportBounds, TheSocketBlocksExactlyWhileNoBoundIsSet) {
  socket_pair sp;
  pg_transport t;
  t.adopt_fd(sp.release(0));
  EXPECT_TRUE(blocking(t.fd()));
  t.set_limits(std::nullopt, 1s);
  EXPECT_FALSE(blocking(t.fd()));
  t.set_limits(std::nullopt, std::nullopt);
  EXPECT_TRUE(blocking(t.fd()));
}

// A query timeout's watchdog: a wait that outlasts it calls it once, then goes on for the
// grace at most; a peer that answers within the grace is read as usual. The per-wait bound,
// lifted meanwhile, does not end the wait.
TEST(TransportBounds, AWatchdogCallsOnceThenGivesUpAfterItsGrace) {
  for (const bool answered : {false, true}) {
    SCOPED_TRACE(answered ? "answered within the grace" : "never answered");
    socket_pair sp;
    pg_transport t;
    t.adopt_fd(sp.release(0));
    t.set_limits(std::nullopt, 100ms);
    // lift_per_wait(true) must report false here. From then on the 100 ms per-wait bound must not
    // end the wait, which the 250 ms floor below checks.
    EXPECT_FALSE(t.lift_per_wait(true));
    int calls = 0;
    const int peer = sp.ends[1];
    // set_deadline takes the moment, the callback and the grace. If answered, the callback writes
    // one byte at about 300 ms and read_some returns 1. If never answered, the wait runs on
    // through the 400 ms grace, at least 300 + 400 = 700 ms (checked as 650 ms for slack). It then
    // ends with -1 and both timed_out() and abandoned() set.
    t.set_deadline(steady_clock::now() + 300ms, [&] {
      ++calls;
      if (answered) {
        EXPECT_EQ(::write(peer, "x", 1), 1);
      }
    }, 400ms);
    // A deadline makes the socket non-blocking, as a bound from set_limits does.
    EXPECT_FALSE(blocking(t.fd()));
    char buffer[16];
    long n = 0;
    const auto took = timed([&] { n = t.read_some(buffer, sizeof buffer); });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(n, answered ? 1 : -1);
    EXPECT_EQ(t.timed_out(), !answered);
    EXPECT_EQ(t.abandoned(), !answered);
    EXPECT_GE(took, answered ? 250ms : 650ms);
    EXPECT_LT(took, 3s);
  }
}

// Keepalive with the values asked for, on the connections opened after it is set.
TEST(TransportBounds, KeepaliveIsSetOnTheSocketsOpenedAfterwards) {
  // A backlog of 4 lets both connections the test opens queue up without being accepted.
  const loopback_listener listener(4);
  ASSERT_FALSE(listener.port.empty());
  const std::string& port = listener.port;
  const auto option = [](int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0);
    return value;
  };
  pg_transport t;
  std::string error;
  ASSERT_TRUE(t.open("127.0.0.1", port, &error)) << error;
  // Keepalive stays off on a connection opened before set_keepalive.
  EXPECT_EQ(option(t.fd(), SOL_SOCKET, SO_KEEPALIVE), 0);
  // The reads below show the fields as idle 7 s, interval 3 s and 4 probes. The user timeout is
  // their total in milliseconds, (7 + 3 * 4) * 1000 = 19000.
  t.set_keepalive(keepalive_settings{7, 3, 4});
  ASSERT_TRUE(t.open("127.0.0.1", port, &error)) << error;
  EXPECT_EQ(option(t.fd(), SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(t.fd(), IPPROTO_TCP, TCP_KEEPIDLE), 7);
  EXPECT_EQ(option(t.fd(), IPPROTO_TCP, TCP_KEEPINTVL), 3);
  EXPECT_EQ(option(t.fd(), IPPROTO_TCP, TCP_KEEPCNT), 4);
  EXPECT_EQ(option(t.fd(), IPPROTO_TCP, TCP_USER_TIMEOUT), (7 + 3 * 4) * 1000);
  t.close();
}

TEST(Resolver, ATimeBoundedLookupFindsWhatAPlainOneFinds) {
  for (const bool bounded : {false, true}) {
    SCOPED_TRACE(bounded ? "bounded" : "plain");
    // The bounded lookup gets 10 s, far more than a literal address needs, so both modes must give
    // the same answer.
    const auto until = bounded ? std::optional(steady_clock::now() + 10s) : std::nullopt;
    resolution found = resolve_host("127.0.0.1", "5432", until);
    ASSERT_TRUE(found.addresses) << found.error;
    EXPECT_EQ(found.addresses->ai_family, AF_INET);
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(found.addresses->ai_addr)->sin_port), 5432);
    // A .invalid name never resolves, so this is a lookup failure rather than a timeout. The error
    // starts with the quoted host, and the resolver's own text follows.
    resolution missing = resolve_host("no-such-host.invalid", "5432", until);
    EXPECT_FALSE(missing.addresses);
    EXPECT_FALSE(missing.timed_out);
    EXPECT_EQ(missing.error.rfind("could not resolve host 'no-such-host.invalid': ", 0), 0u) << missing.error;
  }
  // A lookup whose time is already up is given up, unless it ended at once; the helper
  // threads left behind end on their own.
  for (int i = 0; i < 3; ++i) {
    // The deadline has already passed, so either outcome is allowed, but the error must match
    // timed_out(). The timeout text goes with a lookup that was given up, the resolver's text with
    // one that ended first.
    resolution late = resolve_host("no-such-host.invalid", "5432", steady_clock::now() - 1s);
    EXPECT_FALSE(late.addresses);
    EXPECT_EQ(late.error, late.timed_out ? "timed out resolving host 'no-such-host.invalid'"
                                         : "could not resolve host 'no-such-host.invalid': Name or service not known");
  }
}

// --- routes ----------------------------------------------------------------------------------

struct connection_record {
  // One environment and one connection per case; the destructor releases only the environment.
  my_environment* env = new_environment();
  my_connection* conn = new_connection(env, SQL_OV_ODBC3);
  ~connection_record() { release_environment(env); }
};

// A listening Unix-domain socket in a fresh directory.
struct unix_listener {
  // The pid keeps concurrent runs apart. The socket file is named for port 6543, which the route
  // cases pair with it.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("corrimar-route-" + std::to_string(::getpid()));
  std::string file = (dir / ".s.PGSQL.6543").string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unix_listener() {
    std::filesystem::create_directories(dir);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy includes the terminating null.
    std::memcpy(address.sun_path, file.c_str(), file.size() + 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
  }
  // Closing the descriptor leaves the socket file behind, so the whole directory is removed.
  ~unix_listener() {
    ::close(fd);
    std::filesystem::remove_all(dir);
  }
};

// No socket path gives an empty file and directory. A directory, with trailing slashes trimmed,
// gets the socket file name for the port. Port 0 means 5432 both there and in route.port. A path
// to the existing socket is used as the file even with port 1. A nonexistent path is also taken as
// the file, with its parent as the directory. Host and port come from the settings in every case.
TEST(ServerRoute, SocketNamesADirectoryOrTheSocketFile) {
  unix_listener listener;
  const std::string dir = listener.dir.string();
  const struct {
    std::string socket;
    int port;
    std::string file, directory;
  } cases[] = {
      {"", 0, "", ""},
      {dir, 6543, listener.file, dir},
      {dir + "//", 6543, listener.file, dir},
      {dir, 0, dir + "/.s.PGSQL.5432", dir},
      {listener.file, 1, listener.file, dir},
      {dir + "/missing", 6543, dir + "/missing", dir},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.socket);
    connection_record r;
    r.conn->settings.server = my_create_string_from_cstr("db.example.com");
    if (!c.socket.empty()) r.conn->settings.socket_path = my_create_string_from_cstr(c.socket.c_str());
    r.conn->settings.port = c.port;
    const server_route route = route_of(*r.conn);
    EXPECT_EQ(route.host, "db.example.com");
    EXPECT_EQ(route.port, std::to_string(c.port > 0 ? c.port : 5432));
    EXPECT_EQ(route.socket_file, c.file);
    EXPECT_EQ(route.socket_directory, c.directory);
  }
}

// TLS is never active. Encrypt 0 and encrypt_optional open the socket plainly, while Encrypt 1
// fails because the Unix-domain socket offers no TLS. A missing socket file fails with the connect
// error, and each failure leaves one reason and a closed transport.
TEST(ServerRoute, AUnixDomainSocketCarriesNoTls) {
  unix_listener listener;
  const struct {
    int encrypt;
    std::string socket;
    std::string reason;  // empty: the socket opens
  } cases[] = {
      {0, listener.file, ""},
      {encrypt_optional, listener.file, ""},
      {1, listener.file, "TLS was asked for (Encrypt), but the server offers no TLS on the Unix-domain socket '" +
                             listener.file + "'"},
      {0, listener.dir.string() + "/gone",
       "could not connect to Unix-domain socket '" + listener.dir.string() + "/gone': No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.encrypt) + " " + c.socket);
    server_route route;
    route.socket_file = c.socket;
    route.encrypt = c.encrypt;
    pg_transport t;
    std::vector<std::string> reasons;
    EXPECT_EQ(open_route(t, route, &reasons), c.reason.empty());
    EXPECT_EQ(t.is_open(), c.reason.empty());
    EXPECT_FALSE(t.tls_active());
    if (c.reason.empty()) {
      EXPECT_TRUE(reasons.empty());
      // Accepting the pending connection shows open_route really reached the listener, and closing
      // it keeps the queue clear for later cases.
      const int accepted = ::accept(listener.fd, nullptr, nullptr);
      EXPECT_GE(accepted, 0);
      if (accepted >= 0) ::close(accepted);
    } else {
      ASSERT_EQ(reasons.size(), 1u);
      // Only the beginning is compared; the rest may carry more detail.
      EXPECT_EQ(reasons[0].rfind(c.reason, 0), 0u) << reasons[0];
    }
  }
}

}  // namespace
