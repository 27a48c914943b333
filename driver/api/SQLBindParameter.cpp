// Binds (or unbinds) an application buffer to a parameter marker.
#include "param_api.h"

// All ten arguments, including InputOutputType and BufferLength, go unchanged and in the same
// order to bind_parameter_entry.
extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLBindParameter(
    SQLHSTMT StatementHandle,
    SQLUSMALLINT ParameterNumber,
    SQLSMALLINT InputOutputType,
    SQLSMALLINT ValueType,
    SQLSMALLINT ParameterType,
    SQLULEN ColumnSize,
    SQLSMALLINT DecimalDigits,
    SQLPOINTER ParameterValuePtr,
    SQLLEN BufferLength,
    SQLLEN* StrLen_or_IndPtr) {
  // SQLBindParam reaches a different entry, bind_input_param_entry, with fewer arguments.
  return bind_parameter_entry(StatementHandle, ParameterNumber, InputOutputType, ValueType,
                              ParameterType, ColumnSize, DecimalDigits, ParameterValuePtr,
                              BufferLength, StrLen_or_IndPtr);
}
