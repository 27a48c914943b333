/*
 * Runs the driver's own SQL on a connection: rows another statement is still streaming are first
 * pulled into that statement, then the command is sent and its reply read until the command cycle
 * completes. Diagnostics go to the running entry point's handle.
 */
#include "internal_command.h"


#include "diag.h"
#include "handles.h"
#include "postgres_state_machine.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "query_send.h"
#include "result_cache.h"
#include "trace.h"

void set_streaming_reply_aside(my_connection* conn) {
  if (my_statement* streaming = conn->pg->current_statement) pull_data_locally(streaming);
}

// Runs one statement of the driver's own on the connection and reads its reply to the end.
bool run_internal_command(my_connection* conn, const char* sql) {
  auto& pg = *conn->pg;
  set_streaming_reply_aside(conn);
  trace(conn, LOG_DETAIL, "internal command '%s'", sql);
  handle_header* target = report_handle(conn);
  pg.current_statement = nullptr;
  if (!send_query(conn, sql)) {
    post_c_error(target, "08S01", 0, "send failed");
    return false;
  }
  while (!get_command_cycle_complete_flag(conn))
    if (postgres_server_read_loop(conn) < 0) break;
  // A reply that ended early without any error posted for it is reported as a lost connection, so
  // the failure is never silent.
  if (reply_cut_short(conn) && !has_error_record(target))
    post_c_error(target, "08S01", 0, "the connection to the server was lost");
  free_postgres_data(conn);
  return !pg.last_cmd_was_error && !pg.connection_broken;
}
