// Commits or rolls back the connection's transaction.
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLEndTran(
    SQLSMALLINT HandleType,
    SQLHANDLE Handle,
    SQLSMALLINT CompletionType) {
  return end_tran_entry(HandleType, Handle, CompletionType);
}
