// Reads one field of a descriptor record or header.
#include "descriptor_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetDescFieldW(
    SQLHDESC DescriptorHandle,
    SQLSMALLINT RecNumber,
    SQLSMALLINT FieldIdentifier,
    SQLPOINTER Value,
    SQLINTEGER BufferLength,
    SQLINTEGER* StringLength) {
  return get_desc_field(DescriptorHandle, RecNumber, FieldIdentifier, Value, BufferLength, StringLength,
                        text_form::wide);
}
