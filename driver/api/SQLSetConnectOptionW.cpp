// Sets an ODBC 2 connection option (text as wide characters).
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLSetConnectOptionW(
    SQLHDBC ConnectionHandle,
    SQLUSMALLINT Option,
    SQLULEN Value) {
  return set_connect_option(ConnectionHandle, Option, Value, text_form::wide);
}
