// Connects to a data source named in odbc.ini.
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLConnect(
    SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1, SQLCHAR* UserName,
    SQLSMALLINT NameLength2, SQLCHAR* Authentication, SQLSMALLINT NameLength3) {
  // SQLConnectW reaches the same connect_entry with SQLWCHAR strings, passing true in place of the
  // final false.
  return connect_entry(ConnectionHandle, ServerName, NameLength1, UserName, NameLength2,
                       Authentication, NameLength3, false);
}
