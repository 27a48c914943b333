// Writes the type, sizes and buffers of a descriptor record.
#include "descriptor_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLSetDescRec(
    SQLHDESC DescriptorHandle,
    SQLSMALLINT RecNumber,
    SQLSMALLINT Type,
    SQLSMALLINT SubType,
    SQLLEN Length,
    SQLSMALLINT Precision,
    SQLSMALLINT Scale,
    SQLPOINTER Data,
    SQLLEN* StringLength,
    SQLLEN* Indicator) {
  return set_desc_rec(DescriptorHandle, RecNumber, Type, SubType, Length, Precision, Scale, Data,
                      StringLength, Indicator);
}
