// Reads an ODBC 2 connection option.
#include "session_api.h"

// SQLGetConnectOptionW makes this same call; text_form::narrow is the only difference between the
// two entries.
extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetConnectOption(
    SQLHDBC ConnectionHandle,
    SQLUSMALLINT Option,
    SQLPOINTER Value) {
  return get_connect_option(ConnectionHandle, Option, Value, text_form::narrow);
}
