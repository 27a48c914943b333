// Reports the rows the last statement affected.
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLRowCount(
    SQLHSTMT StatementHandle,
    SQLLEN* RowCount) {
  return row_count_entry(StatementHandle, RowCount);
}
