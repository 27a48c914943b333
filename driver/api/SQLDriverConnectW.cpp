// Connects with a connection string (wide arguments; lengths in SQLWCHAR units).
#include "session_api.h"

// WindowHandle and DriverCompletion are passed on untouched, and no prompting happens in this
// function itself.
extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLDriverConnectW(
    SQLHDBC ConnectionHandle, SQLHWND WindowHandle, SQLWCHAR* InConnectionString,
    SQLSMALLINT StringLength1, SQLWCHAR* OutConnectionString, SQLSMALLINT BufferLength,
    SQLSMALLINT* StringLength2Ptr, SQLUSMALLINT DriverCompletion) {
  // The same driver_connect_entry serves SQLDriverConnect, which passes false where this call
  // passes true.
  return driver_connect_entry(ConnectionHandle, WindowHandle, InConnectionString, StringLength1,
                              OutConnectionString, BufferLength, StringLength2Ptr,
                              DriverCompletion, true);
}
