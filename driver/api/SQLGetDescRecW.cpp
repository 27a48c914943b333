// Reads the name and type fields of a descriptor record.
#include "descriptor_api.h"

// C linkage and default visibility export this entry under its unmangled name.
extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetDescRecW(
    SQLHDESC DescriptorHandle,
    SQLSMALLINT RecNumber,
    SQLWCHAR* Name,
    SQLSMALLINT BufferLength,
    SQLSMALLINT* StringLength,
    SQLSMALLINT* Type,
    SQLSMALLINT* SubType,
    SQLLEN* Length,
    SQLSMALLINT* Precision,
    SQLSMALLINT* Scale,
    SQLSMALLINT* Nullable) {
  // text_form::wide tells get_desc_rec that Name is an SQLWCHAR buffer; the other outputs pass
  // through untouched.
  return get_desc_rec(DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type, SubType,
                      Length, Precision, Scale, Nullable, text_form::wide);
}
