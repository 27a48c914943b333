// Connects to a data source named in odbc.ini.
#include "not_connected.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLConnect(
    SQLHDBC ConnectionHandle, SQLCHAR* /*ServerName*/, SQLSMALLINT /*NameLength1*/,
    SQLCHAR* /*UserName*/, SQLSMALLINT /*NameLength2*/, SQLCHAR* /*Authentication*/,
    SQLSMALLINT /*NameLength3*/) {
  return refuse_connect(ConnectionHandle, "SQLConnect");
}
