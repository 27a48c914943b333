// Fetches a rowset by orientation.
#include "results_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLFetchScroll(
    SQLHSTMT StatementHandle,
    SQLSMALLINT FetchOrientation,
    SQLLEN FetchOffset) {
  // Orientation and offset go unchanged to fetch_scroll_entry, whose result is returned as is.
  return fetch_scroll_entry(StatementHandle, FetchOrientation, FetchOffset);
}
