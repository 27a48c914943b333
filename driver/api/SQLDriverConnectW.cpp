// Connects with a connection string (wide arguments).
#include "not_connected.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLDriverConnectW(
    SQLHDBC ConnectionHandle, SQLHWND /*WindowHandle*/, SQLWCHAR* /*InConnectionString*/,
    SQLSMALLINT /*StringLength1*/, SQLWCHAR* /*OutConnectionString*/, SQLSMALLINT /*BufferLength*/,
    SQLSMALLINT* /*StringLength2Ptr*/, SQLUSMALLINT /*DriverCompletion*/) {
  return refuse_connect(ConnectionHandle, "SQLDriverConnectW");
}
