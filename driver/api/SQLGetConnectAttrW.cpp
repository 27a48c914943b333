// Reads a connection attribute (text as wide characters).
#include "session_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetConnectAttrW(
    SQLHDBC ConnectionHandle,
    SQLINTEGER Attribute,
    SQLPOINTER Value,
    SQLINTEGER BufferLength,
    SQLINTEGER* StringLength) {
  return get_connect_attr(ConnectionHandle, Attribute, Value,
                          BufferLength, StringLength, text_form::wide);
}
