// Executes a statement text.
#include "output_params.h"
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLExecDirect(
    SQLHSTMT StatementHandle,
    SQLCHAR* StatementText,
    SQLINTEGER TextLength) {
  // deliver_output_parameters goes along to the shared entry, while SQLExecDirectWide calls
  // exec_direct_text without it.
  return exec_direct_entry(StatementHandle, StatementText, TextLength, false, deliver_output_parameters);
}
