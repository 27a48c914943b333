// Binds an input parameter (the ODBC 3 form of SQLSetParam).
#include "param_api.h"

// Takes no input/output type and no buffer length, unlike SQLBindParameter, and passes everything
// else on unchanged.
extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLBindParam(
    SQLHSTMT StatementHandle,
    SQLUSMALLINT ParameterNumber,
    SQLSMALLINT ValueType,
    SQLSMALLINT ParameterType,
    SQLULEN LengthPrecision,
    SQLSMALLINT ParameterScale,
    SQLPOINTER ParameterValue,
    SQLLEN* StrLen_or_Ind) {
  // The shared entry also receives this function's own name as its first argument.
  return bind_input_param_entry("SQLBindParam", StatementHandle, ParameterNumber, ValueType,
                                ParameterType, LengthPrecision, ParameterScale, ParameterValue,
                                StrLen_or_Ind);
}
