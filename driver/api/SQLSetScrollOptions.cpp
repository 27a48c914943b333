// Sets the ODBC 1 scrolling options: concurrency, cursor type and rowset size.
#include "attributes.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLSetScrollOptions(
    SQLHSTMT StatementHandle,
    SQLUSMALLINT Concurrency,
    SQLLEN KeysetSize,
    SQLUSMALLINT RowsetSize) {
  return set_scroll_options(StatementHandle, Concurrency, KeysetSize, RowsetSize);
}
