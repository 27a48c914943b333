// Describes a parameter marker as far as the driver knows it without asking the server.
#include "param_api.h"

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
