/*
 * Sends statements the driver writes itself over the simple query protocol and handles commit and
 * rollback requests from the application. run_internal_command is the shared path: it builds a 'Q'
 * message, resets the connection's reply state, sends the message, then reads until the command
 * cycle is complete. The isolation and autocommit setters turn a setting into a SET, BEGIN or END
 * statement. SQLEndTran and SQLTransact both go through complete_transaction, which refuses while
 * async operations are counted, does nothing under autocommit and sets need_begin after a COMMIT
 * or ROLLBACK.
 */
#include "transactions.h"

#include <string>

#include "diag.h"
#include "entry.h"
#include "handle_registry.h"
#include "postgres_stmt.h"
#include "handles.h"
#include "postgres_state_machine.h"
#include "protocol_state.h"
#include "result_cache.h"
#include "trace.h"
#include "wire.h"

// Runs one statement of the driver's own on the connection and reads its reply to the end.
// Server errors are posted on the connection.
bool run_internal_command(my_connection* conn, const char* sql) {
  auto& pg = *conn->pg;
  msg_builder query('Q');
  query.cstring(sql);
  auto message = query.finish();
  trace(conn, LOG_DETAIL, "internal command '%s'", sql);
  // The reply state is reset before sending: no statement owns the replies, no earlier error
  // counts, and the read loop waits for ReadyForQuery.
  pg.current_statement = nullptr;
  pg.last_cmd_was_error = false;
  pg.awaiting_ready = true;
  pg.pending_statements = count_query_statements(sql, std::char_traits<char>::length(sql));
  // A failed send marks the connection broken and posts 08S01.
  if (!pg.transport.send_all(message.data(), message.size())) {
    mark_connection_broken(conn, "send failed");
    post_c_error(conn, "08S01", 0, "send failed");
    return false;
  }
  // A negative read result returns at once, before the received data is freed.
  while (!get_command_cycle_complete_flag(conn))
    if (postgres_server_read_loop(conn) < 0) return false;
  free_postgres_data(conn);
  // Success needs both an error-free reply and a connection that is still usable.
  return !pg.last_cmd_was_error && !pg.connection_broken;
}

namespace {

// Bits are tested from REPEATABLE READ down, and the first match wins: a level of 6 gives
// REPEATABLE READ. Any level without those three bits, 8 or 0 included, gives SERIALIZABLE.
const char* isolation_text(int level) {
  if (level & SQL_TXN_REPEATABLE_READ)
    return "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ";
  if (level & SQL_TXN_READ_COMMITTED)
    return "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED";
  if (level & SQL_TXN_READ_UNCOMMITTED)
    return "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ UNCOMMITTED";
  return "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL SERIALIZABLE";
}

}  // namespace


int my_set_transaction_isolation(my_connection* conn, int level) {
  trace(conn, LOG_DETAIL, "my_set_transaction_isolation %d", level);
  return run_internal_command(conn, isolation_text(level)) ? 0 : -1;
}

void apply_autocommit(my_connection* conn, int value) {
  // The new value is stored before the command runs.
  if (value == conn->autocommit) return;
  conn->autocommit = value;
  if (value == SQL_AUTOCOMMIT_OFF) {
    run_internal_command(conn, "BEGIN");
    // A block has just been opened, so none needs to be started before the next statement.
    conn->need_begin = 0;
  } else if (value == SQL_AUTOCOMMIT_ON) {
    run_internal_command(conn, "END");
  }
}

namespace {

// Ends the transaction block on a connected handle; the caller holds the connection's lock.
SQLRETURN complete_transaction(my_connection& conn, int completion, const char* name, diag_state bad_type) {
  int async_count = 0;
  {
    // The count is read under async_mutex, and the lock is released before any further work.
    std::lock_guard lock(conn.async_mutex);
    async_count = conn.async_count;
  }
  if (async_count > 0) {
    trace(&conn, LOG_ERROR, "%s: invalid async count %d", name, async_count);
    post_c_error(&conn, "HY010", 0, nullptr);
    return SQL_ERROR;
  }
  // With autocommit on there is no open block, so the request succeeds without touching the
  // server.
  if (conn.autocommit != SQL_AUTOCOMMIT_OFF) {
    trace(&conn, LOG_DETAIL, "Autocommit on, no work to do");
    return SQL_SUCCESS;
  }
  // Any other completion type posts bad_type: HY000 for SQLEndTran and S1000 for SQLTransact.
  const char* sql = completion == SQL_COMMIT ? "COMMIT" : completion == SQL_ROLLBACK ? "ROLLBACK" : nullptr;
  if (sql == nullptr) {
    post_c_error(&conn, bad_type, 0, "completion type not SQL_COMMIT/SQL_ROLLBACK");
    return SQL_ERROR;
  }
  if (conn.connected == 0) {
    post_c_error(&conn, "08S01", 0, "the connection is not open");
    return SQL_ERROR;
  }
  // Rows another statement is still streaming are kept before the connection is used.
  if (conn.pg->current_statement != nullptr) pull_data_locally(conn.pg->current_statement);
  if (!run_internal_command(&conn, sql)) return SQL_ERROR;
  // The block is now ended, so need_begin is set again.
  conn.need_begin = 1;
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN end_tran_entry(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT completion) {
  // Only a connection handle is accepted. A live handle of another type gets HY000 posted on it; a
  // handle that is not live gives SQL_INVALID_HANDLE.
  if (handle_type != SQL_HANDLE_DBC) {
    auto* h = static_cast<handle_header*>(handle_is_live(handle) ? handle : nullptr);
    if (h == nullptr) return SQL_INVALID_HANDLE;
    clear_errors(h);
    trace(h, LOG_ERROR, "SQLEndTran: handle_type=%d, handle=%p, completion_type=%d", static_cast<int>(handle_type),
          handle, static_cast<int>(completion));
    post_c_error(h, "HY000", 0, "connection type not SQL_HANDLE_DBC");
    return SQL_ERROR;
  }
  return with_handle<my_connection>(handle, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY, "SQLEndTran: handle_type=%d, handle=%p, completion_type=%d",
          static_cast<int>(handle_type), handle, static_cast<int>(completion));
    SQLRETURN rc = complete_transaction(conn, completion, "SQLEndTran", "HY000");
    trace(&conn, LOG_EXIT, "SQLEndTran: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN transact_entry(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) {
  // The env handle is used only in the trace line.
  if (dbc == SQL_NULL_HDBC) return SQL_INVALID_HANDLE;
  return with_handle<my_connection>(dbc, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY, "SQLTransact: env=%p, conn=%p, completion_type=%d", env, dbc,
          static_cast<int>(completion));
    SQLRETURN rc = complete_transaction(conn, completion, "SQLTransact", "S1000");
    trace(&conn, LOG_EXIT, "SQLTransact: return value=%d", static_cast<int>(rc));
    return rc;
  });
}
