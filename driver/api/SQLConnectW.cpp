// Connects to a data source named in odbc.ini (wide arguments).
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLConnectW(
    SQLHDBC ConnectionHandle, SQLWCHAR* ServerName, SQLSMALLINT NameLength1, SQLWCHAR* UserName,
    SQLSMALLINT NameLength2, SQLWCHAR* Authentication, SQLSMALLINT NameLength3) {
  return connect_entry(ConnectionHandle, ServerName, NameLength1, UserName, NameLength2,
                       Authentication, NameLength3, true);
}
