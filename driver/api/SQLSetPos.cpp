// Positions the cursor in the rowset, refreshes rows, or changes them in their table.
#include "positioned_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLSetPos(
    SQLHSTMT StatementHandle,
    SQLSETPOSIROW RowNumber,
    SQLUSMALLINT Operation,
    SQLUSMALLINT LockType) {
  return set_pos_entry(StatementHandle, RowNumber, Operation, LockType);
}
