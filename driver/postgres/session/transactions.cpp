#include "transactions.h"

#include "diag.h"
#include "handles.h"
#include "internal_command.h"
#include "protocol_state.h"
#include "trace.h"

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

// Commits the open transaction block; false (posted) when the server refused it. A COMMIT of a
// block that had already failed is answered with the tag ROLLBACK: the work is gone, and the
// application must hear it.
bool commit_block(my_connection* conn) {
  if (!run_internal_command(conn, "COMMIT")) return false;
  if (conn->pg->last_command_tag != "ROLLBACK") return true;
  post_c_error(report_handle(conn), "HY000", 0, "transaction was rolled back by the server");
  return false;
}

}  // namespace

int my_set_transaction_isolation(my_connection* conn, int level) {
  trace(conn, LOG_DETAIL, "my_set_transaction_isolation %d", level);
  set_streaming_reply_aside(conn);
  // The session's level is set outside any transaction block: a SET inside one would be undone
  // by its rollback. A block is open only once the application's work began in it.
  if (conn->pg->transaction_status != 'I') {
    post_c_error(report_handle(conn), "HY011", 0,
                 "the isolation level cannot change while a transaction is open; end it first");
    return -1;
  }
  return run_internal_command(conn, isolation_text(level)) ? 0 : -1;
}

bool apply_autocommit(my_connection* conn, int value) {
  if (value == conn->autocommit) return true;
  // Switching autocommit on commits the transaction in progress. Switching it off sends
  // nothing: the next statement opens the transaction block.
  bool ok = true;
  set_streaming_reply_aside(conn);
  if (value == SQL_AUTOCOMMIT_ON && conn->pg->transaction_status != 'I') ok = commit_block(conn);
  conn->autocommit = value;
  return ok;
}

SQLRETURN complete_transaction(my_connection& conn, int completion, diag_state bad_type) {
  // Checked first: a completion type that is neither is refused in autocommit mode too.
  if (completion != SQL_COMMIT && completion != SQL_ROLLBACK) {
    post_c_error(&conn, bad_type, 0, "completion type not SQL_COMMIT/SQL_ROLLBACK");
    return SQL_ERROR;
  }
  if (conn.autocommit != SQL_AUTOCOMMIT_OFF) {
    trace(&conn, LOG_DETAIL, "Autocommit on, no work to do");
    return SQL_SUCCESS;
  }
  if (conn.connected == 0) {
    post_c_error(&conn, "08S01", 0, "the connection is not open");
    return SQL_ERROR;
  }
  // Outside a transaction block there is nothing to end.
  set_streaming_reply_aside(&conn);
  if (conn.pg->transaction_status == 'I') return SQL_SUCCESS;
  const bool ok = completion == SQL_COMMIT ? commit_block(&conn) : run_internal_command(&conn, "ROLLBACK");
  if (!ok) return SQL_ERROR;
  return get_msg_count(&conn) > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}
