// ODBC 2 form of SQLAllocHandle for an environment.
#include "handle_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLAllocEnv(
    SQLHENV* EnvironmentHandle) {
  return alloc_handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, EnvironmentHandle, SQL_OV_ODBC2, nullptr);
}
