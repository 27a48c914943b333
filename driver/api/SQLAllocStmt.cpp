// ODBC 2 form of SQLAllocHandle for a statement.
#include "handle_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLAllocStmt(
    SQLHDBC ConnectionHandle,
    SQLHSTMT* StatementHandle) {
  return alloc_handle(SQL_HANDLE_STMT, ConnectionHandle, StatementHandle, SQL_OV_ODBC2, nullptr);
}
