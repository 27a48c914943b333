// The query timeout over a statement call's waits for its result, and the cancel it sends.
#include <chrono>
#include <string>
#include <vector>

#include "diag.h"
#include "handles.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "server_route.h"
#include "trace.h"
#include "wire.h"

void result_wait::begin(my_statement* stmt) {
  protocol_state& pg = *stmt->connection->pg;
  if (pg.timed_call != nullptr) return;  // the call's outer scope bounds it already
  stmt_ = stmt;
  pg.timed_call = stmt;
  lifted_before_ = pg.transport.lift_per_wait(true);
  stmt->query_timed_out = false;
  const SQLULEN seconds = stmt->attrs.query_timeout;
  if (seconds == 0) return;
  // The server may still be working: it is asked to cancel, and its answer (the statement's
  // error) is waited for within the connection timeout or, with none, a grace period that a
  // busy server answers a cancel in. A stream that stalls (the cancel reached the server on a
  // connection of its own, its answer cannot come) then ends the call and the connection,
  // instead of holding the application for ever.
  constexpr SQLULEN cancel_grace_seconds = 5;
  const SQLULEN grace = stmt->connection->connection_timeout_attr > 0
                            ? static_cast<SQLULEN>(stmt->connection->connection_timeout_attr)
                            : cancel_grace_seconds;
  pg.transport.set_deadline(
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds),
      [stmt] {
        trace(stmt, LOG_DETAIL, "query timeout: cancelling the statement");
        stmt->query_timed_out = true;
        send_reset(stmt->connection);
      },
      std::chrono::seconds(grace));
}

void result_wait::end() {
  protocol_state& pg = *stmt_->connection->pg;
  pg.transport.clear_deadline();
  pg.transport.lift_per_wait(lifted_before_);
  pg.timed_call = nullptr;
  // A statement the server finished before the cancel took effect keeps its result.
  if (stmt_->query_timed_out && has_error_record(stmt_)) {
    const SQLULEN seconds = stmt_->attrs.query_timeout;
    post_c_error(stmt_, "HYT00", 0, "query timeout of %l second%s passed", static_cast<long long>(seconds),
                 seconds == 1 ? "" : "s");
  }
  stmt_->query_timed_out = false;
}
