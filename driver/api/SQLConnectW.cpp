// Connects to a data source named in odbc.ini (wide arguments).
#include "not_connected.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLConnectW(
    SQLHDBC ConnectionHandle, SQLWCHAR* /*ServerName*/, SQLSMALLINT /*NameLength1*/,
    SQLWCHAR* /*UserName*/, SQLSMALLINT /*NameLength2*/, SQLWCHAR* /*Authentication*/,
    SQLSMALLINT /*NameLength3*/) {
  return refuse_connect(ConnectionHandle, "SQLConnectW");
}
