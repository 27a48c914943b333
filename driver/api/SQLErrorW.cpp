// ODBC 2: SQLError with wide text.
#include "diag_api.h"

// Takes the same arguments as SQLError, but the SQLSTATE and message are written as SQLWCHAR.
extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLErrorW(
    SQLHENV EnvironmentHandle,
    SQLHDBC ConnectionHandle,
    SQLHSTMT StatementHandle,
    SQLWCHAR* Sqlstate,
    SQLINTEGER* NativeError,
    SQLWCHAR* MessageText,
    SQLSMALLINT BufferLength,
    SQLSMALLINT* TextLength) {
  // Only the final true differs from SQLError's call to sql_error.
  return sql_error(EnvironmentHandle, ConnectionHandle, StatementHandle, Sqlstate, NativeError,
                   MessageText, BufferLength, TextLength, true);
}
