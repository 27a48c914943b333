#include "postgres_stmt.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "handles.h"
#include "protocol_state.h"
#include "server_route.h"
#include "trace.h"
#include "wire.h"

// A CancelRequest stops whatever the session runs: it goes out only while that is the
// statement's own query, and the session's requests are held back until the server has taken it.
int cancel_running_query(my_statement* stmt) {
  protocol_state& pg = *stmt->connection->pg;
  // Held until the server has taken the cancel: the session cannot start another statement's
  // request in the meantime, so the cancel stops this statement's query or finds the session
  // idle, never running someone else's.
  std::lock_guard lock(pg.write_mutex);
  if (pg.requests_of != stmt || !stmt->executing.load()) return 0;
  // Marked before it goes: a fetch that starts while the server takes the cancel stops at once
  // rather than reading on into the cancel's error.
  stmt->query_cancelled.store(true);
  if (send_reset(stmt->connection) == 0) return 0;
  stmt->query_cancelled.store(false);
  return -1;
}

// How long a cancel waits for the server to take it, when no connection timeout is set.
constexpr long cancel_wait_seconds = 5;

int send_reset(my_connection* conn) {
  protocol_state& pg = *conn->pg;
  trace(conn, LOG_DETAIL, "POSTGRES_SM_Cancel_Transaction():%p", static_cast<void*>(conn));
  // The cancel travels on its own connection, along the same route as the session; the
  // connection timeout bounds it.
  pg_transport side;
  side.set_log_owner(conn);
  const auto bound = std::chrono::seconds(conn->connection_timeout_attr > 0 ? conn->connection_timeout_attr
                                                                            : cancel_wait_seconds);
  side.set_limits(std::chrono::steady_clock::now() + bound, std::nullopt);
  std::vector<std::string> reasons;
  if (!open_route(side, route_of(*conn), &reasons)) {
    trace(conn, LOG_ERROR, "Failed to connect new connection: %s", reasons.empty() ? "" : reasons.front().c_str());
    return -1;
  }
  msg_builder request;
  request.int32(80877102)
      .int32(static_cast<std::int32_t>(static_cast<std::uint32_t>(pg.backend_process_id)))
      .int32(static_cast<std::int32_t>(static_cast<std::uint32_t>(pg.backend_secret_key)));
  std::vector<unsigned char> bytes = request.finish();
  bool sent = side.send_all(bytes.data(), bytes.size());
  // The server closes the connection once it has passed the cancel on to the session. Until
  // then the cancel may still be on its way, and the session's next statement could be the
  // one it stops: wait for the close (bounded).
  if (sent) {
    unsigned char ignored = 0;
    while (side.read_some(&ignored, 1) > 0) {
    }
  }
  side.close();
  return sent ? 0 : -1;
}
