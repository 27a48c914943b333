// Writes one field of a descriptor record or header.
#include "descriptor_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLSetDescField(
    SQLHDESC DescriptorHandle,
    SQLSMALLINT RecNumber,
    SQLSMALLINT FieldIdentifier,
    SQLPOINTER Value,
    SQLINTEGER BufferLength) {
  return set_desc_field(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength,
                        text_form::narrow);
}
