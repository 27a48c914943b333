// Connects with a connection string; returns the connection string that describes the
// connection.
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLDriverConnect(
    SQLHDBC ConnectionHandle, SQLHWND WindowHandle, SQLCHAR* InConnectionString,
    SQLSMALLINT StringLength1, SQLCHAR* OutConnectionString, SQLSMALLINT BufferLength,
    SQLSMALLINT* StringLength2Ptr, SQLUSMALLINT DriverCompletion) {
  return driver_connect_entry(ConnectionHandle, WindowHandle, InConnectionString, StringLength1,
                              OutConnectionString, BufferLength, StringLength2Ptr,
                              DriverCompletion, false);
}
