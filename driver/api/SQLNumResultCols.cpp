// Counts the columns of a statement's result.
#include "results_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLNumResultCols(
    SQLHSTMT StatementHandle,
    SQLSMALLINT* ColumnCount) {
  return num_result_cols(StatementHandle, ColumnCount);
}
