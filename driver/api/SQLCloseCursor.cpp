// Closes the cursor and discards the rest of the reply.
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLCloseCursor(
    SQLHSTMT StatementHandle) {
  return close_cursor_entry(StatementHandle);
}
