// Fetches the next rowset into the bound columns.
#include "results_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLFetch(
    SQLHSTMT StatementHandle) {
  return fetch_entry(StatementHandle);
}
