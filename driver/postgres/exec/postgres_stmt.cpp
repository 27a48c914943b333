#include "postgres_stmt.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "descriptor.h"
#include "diag.h"
#include "handles.h"
#include "my_string.h"
#include "postgres_state_machine.h"
#include "protocol_state.h"
#include "query_send.h"
#include "result_cache.h"
#include "server_route.h"
#include "statement_frame.h"
#include "trace.h"
#include "request_batch.h"
#include "statement_reply.h"

int send_and_read(my_statement* stmt, std::string_view sql);

using namespace statement_reply;

namespace {

// A Query message can carry at most this much text (the protocol's limit is 1 GiB).
constexpr std::size_t max_query_text = 0x40000000 - 16;
// While a closed cursor's reply is drained, a reply still running after this many messages is
// cancelled instead of being read to its end.
constexpr int drain_messages_before_cancel = 2000;

// Reads one more message of the reply; false when the connection failed (posted on stmt
// unless the server said why itself).
bool read_one(my_statement* stmt) {
  if (postgres_server_read_loop(stmt->connection) >= 0) return true;
  if (!has_error_record(stmt)) post_c_error(stmt, "08S01", 0, connection_lost_text);
  return false;
}

const std::vector<column_description>& descriptions_of(const my_statement* stmt) {
  return stmt->descriptions_saved ? stmt->saved_descriptions : pg_of(stmt).cache.descriptions;
}

// Reads the rest of a reply nobody wants, dropping its rows as they come; a long reply is
// cancelled rather than read to its end.
int drain(my_statement* stmt) {
  my_connection* conn = stmt->connection;
  result_cache& c = pg_of(stmt).cache;
  int messages = 0;
  bool cancelled = false;
  while (!reply_over(stmt)) {
    // A cancel would abort the application's whole transaction block: inside one, read on.
    const bool in_block = pg_of(stmt).transaction_status != 'I' || conn->autocommit == SQL_AUTOCOMMIT_OFF;
    if (!cancelled && !in_block && ++messages > drain_messages_before_cancel) {
      trace(stmt, LOG_DETAIL, "Flush one or more result set(s): cancelling a long reply");
      send_reset(conn);
      cancelled = true;
    }
    if (postgres_server_read_loop(conn) < 0) return -1;
    c.read_index = 0;
    c.used = 0;
  }
  return 0;
}

}  // namespace

void describe_result_set(my_statement* stmt, std::int64_t n) {
  const auto& all = descriptions_of(stmt);
  std::vector<const column_description*>& columns = stmt->described_columns;
  columns.clear();
  for (const auto& d : all)
    if (d.result_set == n) columns.push_back(&d);
  auto by_number = [](auto* a, auto* b) { return a->column_number < b->column_number; };
  if (!std::is_sorted(columns.begin(), columns.end(), by_number))
    std::sort(columns.begin(), columns.end(), by_number);
  my_descriptor* ird = stmt->ird;
  // Executing the same statement again gives the same columns: keep the records built for them.
  auto same = [](const column_description& a, const column_description& b) {
    return a.type_oid == b.type_oid && a.type_size == b.type_size && a.type_modifier == b.type_modifier &&
           a.name == b.name && a.table_oid == b.table_oid && a.table_column == b.table_column;
  };
  if (ird->records.empty() && stmt->spare_ird_records.size() == columns.size())
    ird->records = std::move(stmt->spare_ird_records);
  stmt->spare_ird_records.clear();
  if (stmt->ird_source.size() == columns.size() && ird->records.size() == columns.size() &&
      std::equal(columns.begin(), columns.end(), stmt->ird_source.begin(),
                 [&](const column_description* a, const column_description& b) { return same(*a, b); })) {
    for (auto& r : ird->records) r.storage.clear();
    ird->visible_count = static_cast<std::int32_t>(columns.size());
    ird->described = 1;
    stmt->result_set_number = n;
    return;
  }
  stmt->ird_source.clear();
  for (const column_description* c : columns) stmt->ird_source.push_back(*c);
  new_descriptor_fields(ird, static_cast<std::int32_t>(columns.size()));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    my_string_ptr name = my_create_string_from_utf8(columns[i]->name);
    setup_descriptor_fields(stmt, ird, static_cast<std::int32_t>(i), nullptr, nullptr, nullptr, nullptr,
                            name.get(), nullptr, 0, columns[i]->type_size, columns[i]->type_oid, 0, 0,
                            columns[i]->type_modifier);
  }
  ird->visible_count = static_cast<std::int32_t>(columns.size());
  ird->described = 1;
  stmt->result_set_number = n;
}

bool sendable_text(my_statement* stmt, std::string_view sql) {
  if (sql.find('\0') != std::string_view::npos) {
    post_c_error(stmt, "HY000", 0, "the statement text contains a zero byte");
    return false;
  }
  if (sql.size() > max_query_text) {
    post_c_error(stmt, "HY000", 0, "the statement text is longer than the server accepts");
    return false;
  }
  protocol_state& pg = pg_of(stmt);
  if (pg.connection_broken || !pg.transport.is_open()) {
    post_c_error(stmt, "08S01", 0, "the connection to the server is broken");
    return false;
  }
  // SQLCancel came while the call waited for the session or prepared its request: the request
  // does not go out.
  if (cancel_requested(*stmt)) {
    post_c_error(stmt, "HY008", 0, nullptr);
    return false;
  }
  return pg.encoding.is_utf8() || fits_session_encoding(stmt, pg, sql);
}

bool fits_session_encoding(my_statement* stmt, protocol_state& pg, std::string_view sql) {
  std::string converted;
  session_encoding::fit fit;
  {
    std::lock_guard lock(pg.write_mutex);
    fit = pg.encoding.prepare(sql, converted);
  }
  const std::string& name = pg.encoding.name();
  switch (fit) {
    case session_encoding::fit::as_is:
    case session_encoding::fit::converted: return true;
    case session_encoding::fit::unconvertible:
      post_c_error(stmt, "22P05", 0,
                   "the statement holds a character that the session's client_encoding %s cannot "
                   "represent; nothing was sent",
                   name.c_str());
      return false;
    case session_encoding::fit::refused:
      post_c_error(stmt, "HYC00", 0,
                   "the session's client_encoding %s is not one the driver converts: until it is set "
                   "to UTF8 (or another encoding the driver converts) only statements of pure ASCII "
                   "that set or reset settings or end a transaction are sent",
                   name.c_str());
      return false;
  }
  return false;
}

bool stop_cancelled_fetch_now(my_statement* stmt) {
  // SQLCancel stopped the query on the server during an earlier call: what is still to come of
  // the reply ends with the cancel's error. (A reply that is over tells its own outcome.)
  const bool stopped_on_server = stmt->query_cancelled.exchange(false) && streaming(stmt) && !reply_over(stmt);
  if (!take_cancel_request(*stmt) && !stopped_on_server) return false;
  trace(stmt, LOG_DETAIL, "the fetch was cancelled");
  // Only this thread knows whether the reply is still arriving: the cancel goes out from here,
  // so that it can never reach another statement's execution.
  if (!stopped_on_server && streaming(stmt) && !reply_over(stmt)) send_reset(stmt->connection);
  my_close_stmt(stmt, 0);
  post_c_error(stmt, "HY008", 0, nullptr);
  return true;
}

void forget_cursor_rows(my_statement* stmt) {
  stmt->scroll_materialized = false;
  stmt->scroll_rows.clear();
  stmt->scroll_start = 0;
  stmt->rowset_first = 0;
  stmt->rowset_rows = 0;
  stmt->rowset_values.clear();
  stmt->row_marks.clear();
  stmt->positioned.reset();
}

void begin_statement_reply(my_statement* stmt) {
  my_connection* conn = stmt->connection;
  stmt->query_cancelled.store(false);
  // A new reply starts: nothing of the last one may leak into it, not even the row count of
  // an internal "BEGIN" sent just before.
  free_postgres_data(conn);
  set_number_of_rows_returned_from_sql_command_response(conn, 0);
  stmt->descriptions_saved = false;
  stmt->saved_descriptions.clear();
  stmt->data_list.clear();
  stmt->reply_failed = false;
  stmt->reply_errors.clear();
  stmt->lost_connection.reset();
  forget_cursor_rows(stmt);
  stmt->more_results = 0;
  pg_of(stmt).current_statement = stmt;
}

int read_statement_reply(my_statement* stmt) {
  my_connection* conn = stmt->connection;
  protocol_state& pg = *conn->pg;
  stmt->executing.store(true);
  bool ok = true;
  while (!reply_over(stmt) && !cache_has_data(conn))
    if (!read_one(stmt)) {
      ok = false;
      break;
    }
  stmt->executing.store(false);
  if (!ok) {
    release_reply(stmt);
    return -1;
  }

  // Result set 1 is described whenever its RowDescription arrived, rows or not.
  const std::int64_t sets = pg.cache.result_set_count;
  if (sets >= 1) {
    describe_result_set(stmt, 1);
  } else {
    new_descriptor_fields(stmt->ird, 0);
    stmt->ird->visible_count = 0;
    stmt->ird->described = 1;
    stmt->result_set_number = 0;
  }
  stmt->row_count_set = 1;
  stmt->row_count = sets >= 1 ? -1 : static_cast<SQLLEN>(get_number_of_rows_returned_from_sql_command_response(conn));
  stmt->more_results = sets >= 1 ? 1 : 0;
  stmt->data_waiting = sets >= 1 ? 1 : 0;
  stmt->executed = 1;
  if (reply_over(stmt) && !cache_has_data(conn) && sets == 0) release_reply(stmt);
  return pg.last_cmd_was_error ? -1 : 0;
}

int send_and_execute(my_statement* stmt, std::string_view sql) {
  trace(stmt, LOG_DETAIL, "send_and_execute:");
  if (!sendable_text(stmt, sql)) return -1;
  result_wait bounded(stmt);
  return send_and_read(stmt, sql);
}

int send_and_read(my_statement* stmt, std::string_view sql) {
  begin_statement_reply(stmt);
  if (stmt->log_flags != 0)
    log_string(stmt, "postgres_stmt.cpp", 0, LOG_PKTDUMP, sql.data(), static_cast<long>(sql.size()),
               "Sending statement text");
  if (!send_query(stmt->connection, sql, stmt)) {
    post_c_error(stmt, "08S01", 0, "send failed");
    release_reply(stmt);
    return -1;
  }
  return read_statement_reply(stmt);
}

int my_close_stmt(my_statement* stmt, int unprepare) {
  int rc = 0;
  // A call that SQLCancel asked to stop closes the cursor: the rest of the reply is cancelled
  // rather than read to its end (unless SQLCancel did so already).
  if (!stmt->query_cancelled.exchange(false) && cancel_requested(*stmt) && streaming(stmt) && !reply_over(stmt))
    send_reset(stmt->connection);
  if (streaming(stmt)) {
    trace(stmt, LOG_DETAIL, "Flush one or more result set(s)");
    rc = drain(stmt);
    release_reply(stmt);
    free_postgres_data(stmt->connection);
    // A statement whose cursor is closed before its failure was read is undone all the same.
    settle_framed_statement(stmt->connection);
  }
  stmt->data_list.clear();
  stmt->descriptions_saved = false;
  stmt->saved_descriptions.clear();
  stmt->saved_result_set_count = 0;
  stmt->reply_failed = false;
  stmt->reply_errors.clear();
  stmt->lost_connection.reset();
  forget_cursor_rows(stmt);
  stmt->data_waiting = 0;
  stmt->row_valid = 0;
  stmt->more_results = 0;
  stmt->executed = 0;
  stmt->result_set_number = 0;
  stmt->row_bookmark = 0;
  stmt->ird->described = 0;
  if (unprepare != 0 && stmt->prepared != 0 && stmt->connection->settings.text_prepare == 0) {
    trace(stmt, LOG_DETAIL, "my_close_stmt: unprepare");
    stmt->prepared = 0;
    stmt->sql_text.reset();
  }
  return rc;
}

SQLRETURN my_exec_direct_utf8(my_statement* stmt, std::string_view sql, statement_origin origin) {
  my_connection* conn = stmt->connection;
  if (conn->connected == 0) {
    post_c_error(stmt, "08S01", 0, "the connection is not open");
    return SQL_ERROR;
  }
  claim_connection(stmt);
  my_close_stmt(stmt, 0);
  // Manual-commit mode opens a transaction block with the first statement of a transaction,
  // whenever the server is outside one (after a commit or a rollback); the BEGIN leads the
  // statement's own message. The deallocation of prepared statements no longer wanted, and a
  // savepoint the statement runs under, travel in the same write.
  const statement_frame frame = frame_statement(conn, sql, origin == statement_origin::application);
  std::vector<batch_request> requests;
  add_pending_deallocations(stmt, requests);
  if (frame.savepoint_message) requests.push_back({savepoint_text(), reply_use::setup});
  const std::string framed = frame.prefix.empty() && !frame.savepoint ? std::string() : framed_text(frame, sql);
  if (!framed.empty()) sql = framed;
  mark_framed(conn, frame.savepoint);
  int rc = 0;
  if (requests.empty()) {
    rc = send_and_execute(stmt, sql);
  } else {
    requests.push_back({std::string(sql), reply_use::result});
    std::vector<reply_outcome> outcomes;
    if (!run_batch(stmt, requests, outcomes) || outcomes.back().error || outcomes.back().skipped) rc = -1;
  }
  if (rc == 0) {
    settle_framed_statement(conn);  // a reply already over needs nothing more
    return get_msg_count(stmt) > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  }
  if (frame.savepoint) {
    const bool refused = pg_of(stmt).last_cmd_was_error;  // by the server, rather than never sent
    read_to_end(stmt);
    release_reply(stmt);
    if (settle_framed_statement(conn) && refused) note_statement_undone(stmt);
  }
  return SQL_ERROR;
}

SQLRETURN my_exec_direct(my_statement* stmt, const my_string& sql) {
  return my_exec_direct_utf8(stmt, my_string_to_utf8(&sql));
}

void my_flush_all_data(my_statement* stmt) {
  for (auto& r : stmt->ird->records) r.storage.clear();
}

void release_ird_records(my_statement* stmt) {
  my_descriptor* ird = stmt->ird;
  // The records are kept aside: executing the statement again usually gives the same columns.
  stmt->spare_ird_records = std::move(ird->records);
  ird->records.clear();
  ird->visible_count = 0;
  ird->described = 0;
}
