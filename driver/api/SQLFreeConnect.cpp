// ODBC 2 form of SQLFreeHandle for a connection.
#include "handle_api.h"
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLFreeConnect(
    SQLHDBC ConnectionHandle) {
  return free_handle(SQL_HANDLE_DBC, ConnectionHandle, drop_statement);
}
