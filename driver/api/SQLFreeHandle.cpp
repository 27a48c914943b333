// Frees a handle and everything below it.
#include "handle_api.h"
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLFreeHandle(
    SQLSMALLINT HandleType,
    SQLHANDLE Handle) {
  return free_handle(HandleType, Handle, drop_statement);
}
