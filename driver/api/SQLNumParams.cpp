// Reports the number of parameter markers in the statement's text.
#include "param_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLNumParams(
    SQLHSTMT StatementHandle,
    SQLSMALLINT* ParameterCountPtr) {
  return num_params_entry(StatementHandle, ParameterCountPtr);
}
