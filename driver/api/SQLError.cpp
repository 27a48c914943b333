// ODBC 2: returns the next diagnostic record not yet returned, statement first.
#include "diag_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLError(
    SQLHENV EnvironmentHandle,
    SQLHDBC ConnectionHandle,
    SQLHSTMT StatementHandle,
    SQLCHAR* Sqlstate,
    SQLINTEGER* NativeError,
    SQLCHAR* MessageText,
    SQLSMALLINT BufferLength,
    SQLSMALLINT* TextLength) {
  return sql_error(EnvironmentHandle, ConnectionHandle, StatementHandle, Sqlstate, NativeError,
                   MessageText, BufferLength, TextLength, false);
}
