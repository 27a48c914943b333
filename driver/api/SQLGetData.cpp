// Reads one column of the current row, converted to the application's C type, in pieces for
// character and binary data.
#include "results_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API
SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
           SQLPOINTER TargetValuePtr, SQLLEN BufferLength, SQLLEN* StrLen_or_IndPtr) {
  return get_data_entry(StatementHandle, ColumnNumber, TargetType, TargetValuePtr, BufferLength,
                        StrLen_or_IndPtr);
}
