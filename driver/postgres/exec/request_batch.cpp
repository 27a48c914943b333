#include "request_batch.h"

#include <algorithm>
#include <string_view>

#include "diag.h"
#include "handles.h"
#include "my_string.h"
#include "postgres_state_machine.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "query_send.h"
#include "result_cache.h"
#include "trace.h"

namespace {

// Request bytes sent but not yet answered at most (a single larger request goes alone). The
// kernel's socket buffers hold this much on either side, so the server can always take what
// is sent while its replies wait for the reader.
constexpr std::size_t window_bytes = 64 * 1024;
// What a Query message adds to its text: type byte, length word, terminator.
constexpr std::size_t message_overhead = 6;

// Reads the open reply to its end, dropping rows as they come. False when the connection failed.
bool read_reply_to_end(protocol_state& pg) {
  while (!reply_complete(pg)) {
    if (read_server_message(pg) < 0) return false;
    pg.cache.read_index = 0;
    pg.cache.used = 0;
  }
  return !pg.connection_broken;
}

}  // namespace

bool last_error_is(const my_statement& stmt, std::string_view sqlstate) {
  for (auto r = stmt.errors.rbegin(); r != stmt.errors.rend(); ++r)
    if (is_error_record(*r)) return my_string_to_utf8(&r->sqlstate) == sqlstate;
  return false;
}

void add_pending_deallocations(my_statement* stmt, std::vector<batch_request>& requests) {
  protocol_state& pg = *stmt->connection->pg;
  if (pg.transaction_status == 'E' || pg.pending_deallocations.empty()) return;
  for (const std::string& name : pg.pending_deallocations)
    requests.push_back({std::string(deallocate_prefix) + name, reply_use::housekeeping});
  pg.pending_deallocations.clear();
}

namespace {

bool read_batch(my_statement* stmt, const std::vector<batch_request>& requests,
                std::vector<reply_outcome>& outcomes);

}  // namespace

bool run_batch(my_statement* stmt, const std::vector<batch_request>& requests,
               std::vector<reply_outcome>& outcomes) {
  outcomes.assign(requests.size(), reply_outcome{});
  if (requests.empty()) return true;
  bool ok = std::all_of(requests.begin(), requests.end(),
                        [stmt](const batch_request& r) { return sendable_text(stmt, r.text); });
  if (ok) {
    result_wait bounded(stmt);
    ok = read_batch(stmt, requests, outcomes);
  }
  protocol_state& pg = *stmt->connection->pg;
  if (!pg.connection_broken)
    for (std::size_t i = 0; i < requests.size(); ++i)
      if (requests[i].use == reply_use::housekeeping && !outcomes[i].sent)
        pg.pending_deallocations.push_back(requests[i].text.substr(deallocate_prefix.size()));
  return ok;
}

namespace {

// Sends the requests within the window and reads their replies in order.
bool read_batch(my_statement* stmt, const std::vector<batch_request>& requests,
                std::vector<reply_outcome>& outcomes) {
  my_connection* conn = stmt->connection;
  protocol_state& pg = *conn->pg;

  std::size_t next_send = 0;
  std::size_t in_flight = 0;
  auto send_more = [&]() -> bool {
    std::vector<std::string_view> texts;
    // A barrier sent and not yet answered holds back everything behind it.
    if (next_send > 0 && requests[next_send - 1].barrier && !outcomes[next_send - 1].answered) return true;
    while (next_send < requests.size()) {
      const std::size_t size = requests[next_send].text.size() + message_overhead;
      if (in_flight > 0 && in_flight + size > window_bytes) break;
      texts.push_back(requests[next_send].text);
      outcomes[next_send].sent = true;
      in_flight += size;
      ++next_send;
      if (requests[next_send - 1].barrier) break;
    }
    if (texts.empty()) return true;
    trace(stmt, LOG_DETAIL, "run_batch: sending %d request(s)", static_cast<int>(texts.size()));
    return send_queries(pg, texts, stmt);
  };
  auto connection_failed = [&] {
    pg.quiet = false;
    stmt->diag_row = -1;
    if (pg.current_statement == stmt) pg.current_statement = nullptr;
    if (!has_error_record(stmt)) post_c_error(stmt, "08S01", 0, "the connection to the server was lost");
    free_postgres_data(conn);
    return false;
  };

  // Set when a request failed in a way every request behind it shares: a failed BEGIN or
  // PREPARE, or a row that aborted the transaction block the rows run in.
  bool failed_before = false;
  // Set when a barrier failed: what is not sent yet is not sent at all.
  bool barrier_failed = false;
  // Set once SQLCancel stopped a request: nothing more is sent, and each request already sent
  // is cancelled in turn before its reply is read (the server runs queued requests anyway).
  bool cancelled = false;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // A cancel the server took between two requests stopped nothing: the batch stops anyway.
    if (!cancelled && take_cancel_request(*stmt)) {
      cancelled = true;
      post_c_error(stmt, "HY008", 0, nullptr);
    }
    if ((cancelled || barrier_failed) && i == next_send) break;
    if (!cancelled && (i == next_send || (next_send < requests.size() && in_flight <= window_bytes / 2)))
      if (!send_more()) return connection_failed();
    // The reply is open already when this request went out just now, after the one before it
    // had been answered; otherwise it waits in the queue.
    if (i > 0 && !pg.awaiting_ready && !start_queued_reply(pg)) return connection_failed();
    const batch_request& r = requests[i];
    reply_outcome& out = outcomes[i];
    const bool housekeeping = r.use == reply_use::housekeeping;
    if (cancelled && !failed_before) send_reset(conn);
    pg.quiet = housekeeping || failed_before || cancelled;
    stmt->diag_row = r.row;

    const int records_before = get_msg_count(stmt);
    if (r.use == reply_use::result && i + 1 == requests.size()) {
      begin_statement_reply(stmt);
      const int rc = read_statement_reply(stmt);
      pg.quiet = false;
      if (rc < 0 && !pg.last_cmd_was_error) return connection_failed();
      out.answered = true;
      out.error = pg.last_cmd_was_error;
      out.skipped = failed_before;
      out.info = !out.error && get_msg_count(stmt) > records_before;
      if (!out.error && stmt->ird->visible_count == 0) out.count = stmt->row_count;
      stmt->diag_row = -1;
      return true;
    }

    pg.current_statement = housekeeping ? nullptr : stmt;
    free_postgres_data(conn);
    set_number_of_rows_returned_from_sql_command_response(conn, 0);
    stmt->executing.store(true);  // SQLCancel may stop it
    const bool read = read_reply_to_end(pg);
    stmt->executing.store(false);
    pg.quiet = false;
    stmt->diag_row = -1;
    pg.current_statement = nullptr;
    in_flight -= std::min(in_flight, r.text.size() + message_overhead);
    if (!read) return connection_failed();
    out.answered = true;
    out.error = pg.last_cmd_was_error;
    out.count = get_number_of_rows_returned_from_sql_command_response(conn);
    if (housekeeping) continue;
    if (failed_before) {
      out.skipped = true;
      continue;
    }
    out.info = !out.error && get_msg_count(stmt) > records_before;
    const bool next_recovers = i + 1 < requests.size() && requests[i + 1].recovers;
    if (out.error && (r.use == reply_use::setup || r.opens_block ||
                      (pg.transaction_status == 'E' && !next_recovers)))
      failed_before = true;
    if (out.error && r.barrier) barrier_failed = failed_before = true;
    if (out.error && last_error_is(*stmt, "57014")) cancelled = true;
  }
  free_postgres_data(conn);
  return true;
}

}  // namespace
