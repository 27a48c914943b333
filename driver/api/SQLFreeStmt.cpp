// Closes the cursor, unbinds columns, resets parameters or drops the statement.
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLFreeStmt(
    SQLHSTMT StatementHandle,
    SQLUSMALLINT Option) {
  return free_stmt_entry(StatementHandle, Option);
}
