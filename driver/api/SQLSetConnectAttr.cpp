// Sets a connection attribute.
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLSetConnectAttr(
    SQLHDBC ConnectionHandle,
    SQLINTEGER Attribute,
    SQLPOINTER Value,
    SQLINTEGER StringLength) {
  // text_form::narrow says how a string Value is read; StringLength passes through unchanged for
  // set_connect_attr to interpret.
  return set_connect_attr(ConnectionHandle, Attribute, Value, StringLength, text_form::narrow);
}
