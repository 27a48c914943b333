// Sets the number of parameter sets and where the number processed goes (ODBC 2).
#include "param_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLParamOptions(
    SQLHSTMT StatementHandle,
    SQLULEN crow,
    SQLULEN* pirow) {
  return param_options_entry(StatementHandle, crow, pirow);
}
