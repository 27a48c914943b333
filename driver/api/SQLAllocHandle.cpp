// Allocates an environment, connection, statement or descriptor.
#include "handle_api.h"
#include "protocol_state.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLAllocHandle(
    SQLSMALLINT HandleType,
    SQLHANDLE InputHandle,
    SQLHANDLE* OutputHandle) {
  return alloc_handle(HandleType, InputHandle, OutputHandle, SQL_OV_ODBC3, attach_protocol_state);
}
