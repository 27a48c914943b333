// Executes a statement text (wide).
#include "output_params.h"
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLExecDirectW(
    SQLHSTMT StatementHandle,
    SQLWCHAR* StatementText,
    SQLINTEGER TextLength) {
  // Makes the same call as SQLExecDirect, including deliver_output_parameters, but passes true
  // after TextLength.
  return exec_direct_entry(StatementHandle, StatementText, TextLength, true, deliver_output_parameters);
}
