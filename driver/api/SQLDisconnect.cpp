// Ends the connection's session and resets the record for another connect.
#include "entry.h"
#include "postgres_logon.h"
#include "protocol_state.h"
#include "trace.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle) {
  return with_handle<my_connection>(ConnectionHandle, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY, "SQLDisconnect: connection_handle=%p", ConnectionHandle);
    SQLRETURN rc = SQL_SUCCESS;
    int async_count = 0;
    {
      std::lock_guard lock(conn.async_mutex);
      async_count = conn.async_count;
    }
    if (async_count > 0) {
      trace(&conn, LOG_ERROR, "SQLDisconnect: invalid async count %d", async_count);
      post_c_error(&conn, "HY010", 0, nullptr);
      rc = SQL_ERROR;
    } else if (conn.connected != 0 && conn.autocommit == SQL_AUTOCOMMIT_OFF &&
               conn.pg->transaction_status == 'T' && !conn.pg->connection_broken) {
      // Manual-commit mode with an open transaction block: the work would be lost.
      trace(&conn, LOG_ERROR, "SQLDisconnect: in a transaction");
      post_c_error(&conn, "25000", 0, nullptr);
      rc = SQL_ERROR;
    } else {
      if (conn.connected != 0) my_disconnect(&conn);
      conn.connected = 0;
      my_setup_for_next_connection(&conn);
    }
    trace(&conn, LOG_EXIT, "SQLDisconnect: return value=%r", static_cast<int>(rc));
    return rc;
  });
}
