// Connects with a connection string.
#include "not_connected.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLDriverConnect(
    SQLHDBC ConnectionHandle, SQLHWND /*WindowHandle*/, SQLCHAR* /*InConnectionString*/,
    SQLSMALLINT /*StringLength1*/, SQLCHAR* /*OutConnectionString*/, SQLSMALLINT /*BufferLength*/,
    SQLSMALLINT* /*StringLength2Ptr*/, SQLUSMALLINT /*DriverCompletion*/) {
  return refuse_connect(ConnectionHandle, "SQLDriverConnect");
}
