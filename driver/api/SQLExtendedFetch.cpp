// ODBC 2: fetches a rowset of SQL_ROWSET_SIZE rows.
#include "results_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLExtendedFetch(
    SQLHSTMT StatementHandle,
    SQLUSMALLINT FetchOrientation,
    SQLLEN FetchOffset,
    SQLULEN* RowCountPtr,
    SQLUSMALLINT* RowStatusArray) {
  // Unlike SQLFetchScroll, the orientation arrives as SQLUSMALLINT, and the row count and row
  // statuses come back through the two extra pointers.
  return extended_fetch_entry(StatementHandle, FetchOrientation, FetchOffset, RowCountPtr, RowStatusArray);
}
