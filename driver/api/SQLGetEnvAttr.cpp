// Reads an environment attribute.
#include "attributes.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetEnvAttr(
    SQLHENV EnvironmentHandle,
    SQLINTEGER Attribute,
    SQLPOINTER Value,
    SQLINTEGER BufferLength,
    SQLINTEGER* StringLength) {
  // Unlike the connection and statement getters, no text_form is passed; the five arguments go
  // through as they stand.
  return get_env_attr(EnvironmentHandle, Attribute, Value, BufferLength, StringLength);
}
