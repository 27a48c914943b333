// Describes a parameter marker with the type the server gives it.
#include "param_description.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLDescribeParam(
    SQLHSTMT StatementHandle,
    SQLUSMALLINT ParameterNumber,
    SQLSMALLINT* DataTypePtr,
    SQLULEN* ParameterSizePtr,
    SQLSMALLINT* DecimalDigitsPtr,
    SQLSMALLINT* NullablePtr) {
  return describe_param_entry(StatementHandle, ParameterNumber, DataTypePtr, ParameterSizePtr,
                              DecimalDigitsPtr, NullablePtr);
}
