// ODBC 2 form of SQLAllocHandle for a connection: the connection speaks ODBC 2.
#include "handle_api.h"
#include "protocol_state.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLAllocConnect(
    SQLHENV EnvironmentHandle,
    SQLHDBC* ConnectionHandle) {
  return alloc_handle(SQL_HANDLE_DBC, EnvironmentHandle, ConnectionHandle, SQL_OV_ODBC2,
                      attach_protocol_state);
}
