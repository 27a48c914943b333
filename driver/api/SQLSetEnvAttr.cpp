// Sets an environment attribute.
#include "attributes.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLSetEnvAttr(
    SQLHENV EnvironmentHandle,
    SQLINTEGER Attribute,
    SQLPOINTER Value,
    SQLINTEGER StringLength) {
  // Takes no text_form, unlike the connection and statement setters; the four arguments go through
  // unchanged.
  return set_env_attr(EnvironmentHandle, Attribute, Value, StringLength);
}
