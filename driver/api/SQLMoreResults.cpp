// Moves to the next result set of the reply.
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLMoreResults(
    SQLHSTMT StatementHandle) {
  return more_results_entry(StatementHandle);
}
