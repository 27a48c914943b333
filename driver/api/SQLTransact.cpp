// ODBC 2: commits or rolls back the connection's transaction.
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLTransact(
    SQLHENV EnvironmentHandle,
    SQLHDBC ConnectionHandle,
    SQLUSMALLINT CompletionType) {
  return transact_entry(EnvironmentHandle, ConnectionHandle, CompletionType);
}
