#include "transactions.h"

#include <string>

#include "diag.h"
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
  pg.current_statement = nullptr;
  pg.last_cmd_was_error = false;
  pg.awaiting_ready = true;
  pg.pending_statements = count_query_statements(sql, std::char_traits<char>::length(sql));
  if (!pg.transport.send_all(message.data(), message.size())) {
    mark_connection_broken(conn, "send failed");
    post_c_error(conn, "08S01", 0, "send failed");
    return false;
  }
  while (!get_command_cycle_complete_flag(conn))
    if (postgres_server_read_loop(conn) < 0) return false;
  free_postgres_data(conn);
  return !pg.last_cmd_was_error && !pg.connection_broken;
}

namespace {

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
  if (value == conn->autocommit) return;
  conn->autocommit = value;
  if (value == SQL_AUTOCOMMIT_OFF) {
    run_internal_command(conn, "BEGIN");
    conn->need_begin = 0;
  } else if (value == SQL_AUTOCOMMIT_ON) {
    run_internal_command(conn, "END");
  }
}
