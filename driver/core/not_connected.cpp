/*
 * Answers a connect entry point with a refusal: under the handle's entry lock it traces the call,
 * posts SQLSTATE 08001 and returns SQL_ERROR.
 */
#include "not_connected.h"

#include "entry.h"
#include "trace.h"

SQLRETURN refuse_connect(SQLHDBC handle, const char* entry_name) {
  return with_handle<my_connection>(handle, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY, "%s: connection_handle=%p", entry_name, handle);
    post_c_error(&conn, "08001", 0, "this build of the driver cannot connect to a server yet");
    trace(&conn, LOG_EXIT, "%s: return value=%d", entry_name, SQL_ERROR);
    return SQLRETURN{SQL_ERROR};
  });
}
