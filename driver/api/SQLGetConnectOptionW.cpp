// Reads an ODBC 2 connection option (text as wide characters).
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetConnectOptionW(
    SQLHDBC ConnectionHandle,
    SQLUSMALLINT Option,
    SQLPOINTER Value) {
  return get_connect_option(ConnectionHandle, Option, Value, text_form::wide);
}
