// Whether an idle session is still there: judged from what waits in the socket, without
// waiting and without losing a byte that a later reply needs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "liveness.h"
#include "protocol_state.h"
#include "wire.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes fields_message(char type, const std::vector<std::pair<char, std::string>>& fields) {
  msg_builder b(type);
  for (const auto& [code, text] : fields) b.byte(static_cast<std::uint8_t>(code)).cstring(text);
  b.byte(0);
  return b.finish();
}

bytes error_of(const std::string& severity, const std::string& code) {
  return fields_message('E', {{'S', severity}, {'V', severity}, {'C', code}, {'M', "text"}});
}

bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// All of a message but its last bytes.
bytes cut_short(bytes b) {
  b.resize(b.size() - 3);
  return b;
}

TEST(Liveness, AnIdleSessionIsJudgedByWhatWaitsInTheSocket) {
  const bytes notice = fields_message('N', {{'S', "NOTICE"}, {'V', "NOTICE"}, {'C', "00000"}, {'M', "hello"}});
  const bytes parameter = msg_builder('S').cstring("TimeZone").cstring("UTC").finish();
  const struct {
    const char* name;
    bytes pending;
    bool peer_closes;
    bool reply_open;
    bool alive;
  } cases[] = {
      {"nothing", {}, false, false, true},
      {"a notice and a parameter report", notice + parameter, false, false, true},
      {"an error that does not end the session", error_of("ERROR", "57014"), false, false, true},
      {"an administrator's shutdown", error_of("FATAL", "57P01"), false, false, false},
      {"a notice, then a panic", notice + error_of("PANIC", "XX000"), false, false, false},
      {"the end of the stream", {}, true, false, false},
      {"a shutdown message still incomplete", cut_short(error_of("FATAL", "57P01")), false, false, true},
      {"a reply still open", error_of("FATAL", "57P01"), false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    protocol_state pg;
    pg.transport.adopt_fd(ends[0]);
    pg.awaiting_ready = c.reply_open;
    if (!c.pending.empty()) {
      ASSERT_EQ(::write(ends[1], c.pending.data(), c.pending.size()), static_cast<ssize_t>(c.pending.size()));
    }
    if (c.peer_closes) ::close(std::exchange(ends[1], -1));
    EXPECT_EQ(session_alive(pg), c.alive);
    EXPECT_EQ(pg.connection_broken, !c.alive);
    // Whatever was looked at is still there for the message loop: in its receive buffer, or
    // still in the socket.
    bytes kept(pg.rx.data() + pg.rx_begin, pg.rx.data() + pg.rx_end);
    unsigned char rest[256];
    const ssize_t n = ::recv(pg.transport.fd(), rest, sizeof rest, MSG_DONTWAIT);
    if (n > 0) kept.insert(kept.end(), rest, rest + n);
    EXPECT_EQ(kept, c.pending);
    if (ends[1] >= 0) ::close(ends[1]);
  }
}

}  // namespace
