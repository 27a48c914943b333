// Binds (or unbinds) an application buffer to a result column.
#include "results_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLBindCol(
    SQLHSTMT StatementHandle,
    SQLUSMALLINT ColumnNumber,
    SQLSMALLINT TargetType,
    SQLPOINTER TargetValue,
    SQLLEN BufferLength,
    SQLLEN* StrLen_or_Ind) {
  return bind_col_entry(StatementHandle, ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind);
}
