// The statement text as the driver would send it to the server (wide form).
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC ConnectionHandle, SQLWCHAR* InStatementText,
                                                                        SQLINTEGER TextLength1, SQLWCHAR* OutStatementText,
                                                                        SQLINTEGER BufferLength, SQLINTEGER* TextLength2Ptr) {
  return native_sql_entry(ConnectionHandle, InStatementText, TextLength1, OutStatementText, BufferLength,
                          TextLength2Ptr, true);
}
