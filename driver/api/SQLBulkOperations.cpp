// Adds rows, or updates, deletes or fetches rows by bookmark.
#include "positioned_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLBulkOperations(
    SQLHSTMT StatementHandle,
    SQLSMALLINT Operation) {
  return bulk_operations_entry(StatementHandle, Operation);
}
