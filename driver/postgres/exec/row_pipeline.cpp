// The row pipeline: rows taken out of the connection's result cache into a statement's IRD
// storage (straight from the receive buffer when a whole row lies there), or into the
// statement's own row list when its reply is set aside for another request; moving to the next
// result set; and the end of a reply that every row has left.
#include "row_pipeline.h"

#include <algorithm>
#include <string>
#include <vector>

#include "descriptor.h"
#include "diag.h"
#include "handles.h"
#include "postgres_state_machine.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "result_cache.h"
#include "statement_frame.h"
#include "statement_reply.h"
#include "trace.h"

using namespace statement_reply;

namespace {

// Marks a fetch's read of the next reply message for SQLCancel, once per message. Plain
// stores, no full fence: a SQLCancel that looks just before the mark is set also set the
// fetch's cancel flag, which the fetch sees at its next row.
inline void mark_reading(my_statement* stmt, bool reading) {
  stmt->executing.store(reading, std::memory_order_release);
}

// The bytes of a cached value into `out`: a value viewed in its message block stays there (the
// block is shared, not copied); a small one is copied.
void take_cell_bytes(const cache_cell& cell, value_bytes& out) {
  if (cell.block)
    out.share(cell.block, cell.in_block, static_cast<std::size_t>(cell.length));
  else if (cell.length > 0)
    out.assign(cell.data.data(), static_cast<std::size_t>(cell.length));
  else
    out.clear();
}

// Moves the next cell of the cache to the end of the statement's row list.
void move_one_cell(my_statement* stmt) {
  const cache_cell* cell = peek_cache(stmt->connection);
  row_value v;
  v.result_set = cell->result_set;
  v.size = cell->length;
  take_cell_bytes(*cell, v.bytes);
  stmt->data_list.push_back(std::move(v));
  pop_cache(stmt->connection);
}

// Moves every cell the cache holds into the statement's row list.
void move_cached_cells(my_statement* stmt) {
  while (cache_has_data(stmt->connection)) move_one_cell(stmt);
}

std::int64_t result_set_count_of(const my_statement* stmt) {
  return stmt->descriptions_saved ? stmt->saved_result_set_count : pg_of(stmt).cache.result_set_count;
}

// The reply is over: remember whether it ended with a server error or without its end (the
// connection was lost in the middle), and the records that say why. A reply cut short
// without a word from the server gets 08S01.
void note_reply_end(my_statement* stmt) {
  const bool cut = reply_cut_short(stmt->connection);
  if (!pg_of(stmt).last_cmd_was_error && !cut) return;
  stmt->reply_failed = true;
  if (!has_error_record(stmt)) post_c_error(stmt, "08S01", 0, connection_lost_text);
  stmt->reply_errors.clear();
  for (const diag_record& r : stmt->errors)
    if (is_error_record(r)) stmt->reply_errors.push_back(r);
}

void save_descriptions(my_statement* stmt) {
  if (stmt->descriptions_saved) return;
  stmt->saved_descriptions = pg_of(stmt).cache.descriptions;
  stmt->saved_result_set_count = pg_of(stmt).cache.result_set_count;
  stmt->descriptions_saved = true;
}

// The statement's reply is over and every row of it is in its row list: the connection is
// free. A failure that a savepoint of the driver's can undo is undone, and the application
// hears it with the failure.
void finish_reply(my_statement* stmt) {
  save_descriptions(stmt);
  note_reply_end(stmt);
  release_reply(stmt);
  free_postgres_data(stmt->connection);
  if (settle_framed_statement(stmt->connection) && stmt->reply_failed) {
    note_statement_undone(stmt);
    note_statement_undone(stmt->reply_errors);
  }
}

}  // namespace

int read_to_end(my_statement* stmt) {
  if (!streaming(stmt)) return 0;
  while (!reply_over(stmt))
    if (postgres_server_read_loop(stmt->connection) < 0) return -1;
  return 0;
}

void pull_data_locally(my_statement* stmt) {
  if (!streaming(stmt)) return;
  trace(stmt, LOG_DETAIL, "pull_data_locally");
  save_descriptions(stmt);
  for (;;) {
    move_cached_cells(stmt);
    if (reply_over(stmt)) break;
    if (postgres_server_read_loop(stmt->connection) < 0) break;
    // descriptions of later result sets arrive while reading
    stmt->saved_descriptions = pg_of(stmt).cache.descriptions;
    stmt->saved_result_set_count = pg_of(stmt).cache.result_set_count;
  }
  stmt->saved_descriptions = pg_of(stmt).cache.descriptions;
  stmt->saved_result_set_count = pg_of(stmt).cache.result_set_count;
  finish_reply(stmt);
}

void claim_connection(my_statement* stmt) {
  protocol_state& pg = pg_of(stmt);
  my_statement* other = pg.current_statement;
  if (other == nullptr || other == stmt) return;
  // Reading another statement's rows aside does not belong to this call's query: the connection
  // timeout bounds it.
  const bool lifted = pg.transport.lift_per_wait(false);
  pull_data_locally(other);
  pg.transport.lift_per_wait(lifted);
}

int cache_next_row(my_statement* stmt) {
  // Rows of a reply that is no longer streaming are all in the row list already.
  if (!streaming(stmt)) return no_more;
  my_connection* conn = stmt->connection;
  const std::size_t columns = std::max<std::size_t>(1, stmt->ird->records.size());
  for (std::size_t i = 0; i < columns; ++i) {
    while (!cache_has_data(conn)) {
      if (reply_over(stmt)) {
        finish_reply(stmt);
        return i == 0 ? no_more : 0;
      }
      // A failed read leaves the connection broken: the next turn ends the reply, which
      // note_reply_end marks as failed, so the rows end with an error, not as complete.
      mark_reading(stmt, true);
      postgres_server_read_loop(conn);
      mark_reading(stmt, false);
    }
    move_one_cell(stmt);
  }
  return 0;
}

namespace {

// One value of a row taken straight from the receive buffer, into the column's storage.
void store_buffered_value(void* context, std::size_t column, const char* data, std::int64_t length) {
  data_storage& st = static_cast<my_statement*>(context)->ird->records[column].storage;
  st.start_row_value(length);
  if (length > 0)
    st.value.assign(data, static_cast<std::size_t>(length));
  else
    st.value.clear();
}

// Moves one row into the IRD storage: straight from the receive buffer when it lies there
// whole, else from the cache when the cache holds all of it (reading messages until it does or
// the reply ends). False when the slow path must take over.
bool take_row_from_cache(my_statement* stmt, std::size_t columns) {
  my_connection* conn = stmt->connection;
  protocol_state& pg = pg_of(stmt);
  result_cache& c = pg.cache;
  if (take_buffered_row(pg, columns, stmt->result_set_number, row_sink{store_buffered_value, stmt})) {
    stmt->row_valid = 1;
    ++stmt->row_bookmark;
    return true;
  }
  while (c.used < columns && !reply_over(stmt)) {
    mark_reading(stmt, true);
    const int r = postgres_server_read_loop(conn);
    mark_reading(stmt, false);
    if (r < 0) return false;
  }
  if (c.used < columns) return false;
  // The cells lie in result-set order: when the row's first and last are of this result set,
  // all of them are.
  if (c.cells[c.read_index].result_set != stmt->result_set_number ||
      c.cells[ring_index(c, columns - 1)].result_set != stmt->result_set_number)
    return false;
  auto& records = stmt->ird->records;
  for (std::size_t i = 0; i < columns; ++i) {
    cache_cell& cell = c.cells[c.read_index];
    data_storage& st = records[i].storage;
    st.start_row_value(cell.length);
    if (cell.block)
      st.value.share(cell.block, cell.in_block, static_cast<std::size_t>(cell.length));
    else
      st.value.trade(cell.data);  // the cell keeps the storage's old buffer for its next value
    pop_cell(c);
  }
  stmt->row_valid = 1;
  ++stmt->row_bookmark;
  return true;
}

}  // namespace

int report_reply_failure(my_statement* stmt) {
  if (!stmt->reply_failed) return no_more;
  stmt->reply_failed = false;
  if (!has_error_record(stmt))
    for (const diag_record& r : stmt->reply_errors) duplicate_err_msg(stmt, r);
  stmt->reply_errors.clear();
  return -1;
}

int my_fetch_row(my_statement* stmt) {
  my_descriptor* ird = stmt->ird;
  const std::size_t columns = ird->records.size();
  if (stmt->result_set_number == 0 || columns == 0) {
    stmt->row_valid = 0;
    return no_more;
  }
  // The common case: nothing set aside and a whole row of the current result set waiting in
  // the connection's cache. The values go straight into the column storage, whose buffers
  // are reused from row to row.
  if (stmt->data_list.empty() && streaming(stmt) && take_row_from_cache(stmt, columns)) return 0;
  // Make sure a whole row of the current result set is in the row list.
  while (stmt->data_list.size() < columns) {
    int r = cache_next_row(stmt);
    if (r == -1) {
      stmt->row_valid = 0;
      return -1;
    }
    if (r != 0) break;
  }
  if (stmt->data_list.empty() || stmt->data_list.front().result_set != stmt->result_set_number ||
      stmt->data_list.size() < columns) {
    stmt->row_valid = 0;
    for (auto& r : ird->records) r.storage.missing = true;
    // A reply that failed after its rows must not look like a complete result.
    // The failure belongs to this result set when no later one was described.
    if (stmt->reply_failed && stmt->data_list.empty() &&
        result_set_count_of(stmt) <= stmt->result_set_number)
      return report_reply_failure(stmt);
    return no_more;
  }
  for (std::size_t i = 0; i < columns; ++i) {
    row_value& v = stmt->data_list.front();
    data_storage& st = ird->records[i].storage;
    st.start_row_value(v.size);
    st.value = std::move(v.bytes);
    stmt->data_list.pop_front();
  }
  stmt->row_valid = 1;
  ++stmt->row_bookmark;
  return 0;
}

int next_result_set(my_statement* stmt) {
  if (stmt->more_results == 0) return no_more;
  const std::int64_t target = stmt->result_set_number + 1;
  // Read on until the reply shows whether the next result set exists, keeping every row.
  while (streaming(stmt) && result_set_count_of(stmt) < target && !reply_over(stmt)) {
    move_cached_cells(stmt);
    stmt->executing.store(true);
    postgres_server_read_loop(stmt->connection);  // a failure ends the reply just below
    stmt->executing.store(false);
  }
  if (streaming(stmt)) {
    // Everything before the next result set is left behind.
    move_cached_cells(stmt);
    if (reply_over(stmt)) finish_reply(stmt);
  }
  std::erase_if(stmt->data_list, [target](const row_value& v) { return v.result_set < target; });
  if (result_set_count_of(stmt) < target) {
    stmt->more_results = 0;
    return stmt->reply_failed ? report_reply_failure(stmt) : no_more;
  }
  describe_result_set(stmt, target);
  stmt->data_waiting = 1;
  stmt->row_valid = 0;
  stmt->row_bookmark = 0;  // rows are numbered within their result set
  // A scrollable cursor keeps the rows of the result set it is on: the new one starts afresh.
  forget_cursor_rows(stmt);
  stmt->row_count = -1;
  // A reply that failed in its last described result set reports it on the way there.
  if (stmt->reply_failed && !streaming(stmt) && target == result_set_count_of(stmt) && stmt->data_list.empty())
    return report_reply_failure(stmt);
  return 0;
}
