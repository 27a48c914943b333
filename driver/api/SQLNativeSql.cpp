// The statement text as the driver would send it to the server.
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLNativeSql(SQLHDBC ConnectionHandle, SQLCHAR* InStatementText,
                                                                       SQLINTEGER TextLength1, SQLCHAR* OutStatementText,
                                                                       SQLINTEGER BufferLength, SQLINTEGER* TextLength2Ptr) {
  return native_sql_entry(ConnectionHandle, InStatementText, TextLength1, OutStatementText, BufferLength,
                          TextLength2Ptr, false);
}
