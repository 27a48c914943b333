// Sets a connection attribute (text as wide characters).
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLSetConnectAttrW(
    SQLHDBC ConnectionHandle,
    SQLINTEGER Attribute,
    SQLPOINTER Value,
    SQLINTEGER StringLength) {
  return set_connect_attr(ConnectionHandle, Attribute, Value, StringLength, text_form::wide);
}
