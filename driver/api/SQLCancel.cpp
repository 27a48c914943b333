// Asks the server to abandon the statement that is running.
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLCancel(
    SQLHSTMT StatementHandle) {
  return cancel_entry(StatementHandle);
}
