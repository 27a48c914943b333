// Executes the prepared statement.
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLExecute(
    SQLHSTMT StatementHandle) {
  return execute_entry(StatementHandle);
}
