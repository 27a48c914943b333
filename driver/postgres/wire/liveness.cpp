#include "liveness.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "postgres_state_machine.h"
#include "protocol_state.h"
#include "wire.h"

namespace {

// Enough for the notices, notifications and parameter reports a server may send between
// replies, and for the ErrorResponse that ends a session.
constexpr std::size_t look_limit = 16 * 1024;

// Whether an ErrorResponse body ends the session: its severity is FATAL or PANIC (the field
// that is never translated, else the one that may be).
bool ends_session(std::string_view body) {
  std::string_view severity;
  std::size_t at = 0;
  while (at < body.size() && body[at] != '\0') {
    const char code = body[at++];
    const std::size_t nul = body.find('\0', at);
    if (nul == std::string_view::npos) return false;
    const std::string_view value = body.substr(at, nul - at);
    if (code == 'V' || (code == 'S' && severity.empty())) severity = value;
    at = nul + 1;
  }
  return severity == "FATAL" || severity == "PANIC";
}

// Whether the whole messages at the start of `bytes` hold one that ends the session. A message
// cut off at the end is not judged.
bool holds_session_end(std::string_view bytes) {
  constexpr std::size_t header = 5;
  while (bytes.size() >= header) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::uint32_t length = read_be32(p + 1);
    if (length < 4 || bytes.size() - 1 < length) return false;
    if (bytes[0] == 'E' && ends_session(bytes.substr(header, length - 4))) return true;
    bytes.remove_prefix(1 + length);
  }
  return false;
}

// Puts bytes read ahead at the end of the receive buffer, where the message loop reads them
// as if it had read them itself.
void keep_received(protocol_state& pg, std::string_view bytes) {
  if (bytes.empty()) return;
  if (pg.rx_begin > 0) {
    std::memmove(pg.rx.data(), pg.rx.data() + pg.rx_begin, pg.rx_end - pg.rx_begin);
    pg.rx_end -= pg.rx_begin;
    pg.rx_begin = 0;
  }
  if (pg.rx.size() - pg.rx_end < bytes.size()) pg.rx.resize(pg.rx_end + bytes.size());
  std::memcpy(pg.rx.data() + pg.rx_end, bytes.data(), bytes.size());
  pg.rx_end += bytes.size();
}

}  // namespace

bool session_alive(protocol_state& pg) {
  if (pg.connection_broken || !pg.transport.is_open()) return false;
  if (pg.current_statement != nullptr || pg.awaiting_ready || pg.queued_replies > 0) return true;
  // What has arrived is read without waiting into the receive buffer, after what it holds: a
  // peek would not do under TLS, where only the first record waiting can be looked at.
  std::string arrived;
  const pg_transport::arrival seen = pg.transport.read_arrived(arrived, look_limit);
  keep_received(pg, arrived);
  const std::string_view pending(reinterpret_cast<const char*>(pg.rx.data()) + pg.rx_begin, pg.rx_end - pg.rx_begin);
  if (seen == pg_transport::arrival::ended) {
    mark_broken(pg, "the server closed the connection");
    return false;
  }
  if (holds_session_end(pending)) {
    mark_broken(pg, "the server ended the session");
    return false;
  }
  return true;
}
