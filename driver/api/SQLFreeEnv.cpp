// ODBC 2 form of SQLFreeHandle for an environment.
#include "handle_api.h"
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLFreeEnv(
    SQLHENV EnvironmentHandle) {
  return free_handle(SQL_HANDLE_ENV, EnvironmentHandle, drop_statement);
}
