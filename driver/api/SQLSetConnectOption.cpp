// Sets an ODBC 2 connection option.
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLSetConnectOption(
    SQLHDBC ConnectionHandle,
    SQLUSMALLINT Option,
    SQLULEN Value) {
  // Value arrives as SQLULEN, not a pointer; set_connect_option receives it with
  // text_form::narrow.
  return set_connect_option(ConnectionHandle, Option, Value, text_form::narrow);
}
