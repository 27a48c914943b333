// Executes the prepared statement.
#include "output_params.h"
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLExecute(
    SQLHSTMT StatementHandle) {
  // Passes deliver_output_parameters to execute_entry, as both SQLExecDirect forms do.
  return execute_entry(StatementHandle, deliver_output_parameters);
}
