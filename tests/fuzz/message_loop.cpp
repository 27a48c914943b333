// The backend message loop fed a stream of server messages through a socketpair, in the
// protocol state the input's first byte chooses: during the startup exchange (authentication
// requests answered) or after it, with a reply open or not, quiet or not. The rest of the input
// is the stream, ended by the server closing its side.
//
// Properties: the loop ends (every call consumes a message or breaks the connection), it ends
// with the connection marked broken once the stream is used up, and nothing the driver sends
// back carries a password unless an authentication exchange is under way.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "auth.h"
#include "fuzz_targets.h"
#include "handles.h"
#include "postgres_state_machine.h"
#include "protocol_state.h"

namespace {

// The bits of the first byte.
constexpr std::uint8_t in_startup = 0x01;   // the logon's authentication handler is installed
constexpr std::uint8_t logged_in = 0x02;    // AuthenticationOk has arrived
constexpr std::uint8_t reply_open = 0x04;   // a Query was sent; its ReadyForQuery is awaited
constexpr std::uint8_t quiet_reply = 0x08;  // the reply's errors and notices are dropped
constexpr std::uint8_t old_strings = 0x10;  // standard_conforming_strings is off

struct loop_session {
  my_environment* env = new_environment();
  my_connection* conn = attach_protocol_state(new_connection(env, SQL_OV_ODBC3));
  int peer = -1;
  ~loop_session() {
    if (peer >= 0) close(peer);
    release_environment(env);
  }
};

// Writes the stream into the server's end as far as the socket holds it, then closes that end
// for writing: the loop sees the bytes and then the end of the stream.
void play_server(int peer, std::string_view stream) {
  const int room = static_cast<int>(stream.size()) + 4096;
  setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  fcntl(peer, F_SETFL, O_NONBLOCK);
  while (!stream.empty()) {
    const ssize_t n = write(peer, stream.data(), stream.size());
    if (n <= 0) break;
    stream.remove_prefix(static_cast<std::size_t>(n));
  }
  shutdown(peer, SHUT_WR);
}

// The types of the messages the driver wrote back (PasswordMessage 'p', CopyFail 'f'); the
// server's end was made non-blocking by play_server.
std::string sent_types(int peer) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(peer, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  std::string types;
  std::size_t at = 0;
  while (bytes.size() - at >= 5) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const std::size_t length = (std::size_t{p[1]} << 24) | (std::size_t{p[2]} << 16) |
                               (std::size_t{p[3]} << 8) | std::size_t{p[4]};
    types.push_back(static_cast<char>(p[0]));
    at += length + 1;
    if (length < 4 || at > bytes.size()) break;
  }
  return types;
}

}  // namespace

int fuzz_message_loop(const std::uint8_t* data, std::size_t size) {
  fuzz_input in(data, size);
  const std::uint8_t state = in.byte();
  const std::string_view stream = in.rest();

  loop_session s;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  protocol_state& pg = *s.conn->pg;
  pg.transport.adopt_fd(sv[0]);
  s.peer = sv[1];

  pg.user_copy = "fuzz";
  pg.password_copy = "pencil";
  if ((state & in_startup) != 0) {
    my_connection* conn = s.conn;
    pg.authentication = [conn](msg_reader& body) { handle_authentication_request(conn, body); };
  }
  pg.protocol_started = (state & in_startup) == 0;
  pg.authentication_ok = (state & logged_in) != 0;
  pg.awaiting_ready = (state & reply_open) != 0;
  pg.quiet = (state & quiet_reply) != 0;
  pg.standard_conforming_strings = (state & old_strings) == 0;

  play_server(s.peer, stream);

  // Each handled message takes at least its five header bytes from the stream.
  const std::size_t most_calls = stream.size() / 5 + 1;
  int rc = 0;
  std::size_t calls = 0;
  while (rc >= 0) {
    require(calls++ <= most_calls, "each call of the loop consumes a message or ends the stream");
    rc = read_server_message(pg);
  }
  require(pg.connection_broken, "a loop that gives up leaves the connection marked broken");

  const std::string types = sent_types(s.peer);
  if ((state & in_startup) == 0)
    require(types.find('p') == std::string::npos,
            "no password or proof is sent outside the startup exchange");
  for (const char t : types) require(t == 'p' || t == 'f', "the loop sends only answers it owes");
  return 0;
}
