// Keeps a statement text for SQLExecute (wide).
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLPrepareW(
    SQLHSTMT StatementHandle,
    SQLWCHAR* StatementText,
    SQLINTEGER TextLength) {
  return prepare_entry(StatementHandle, StatementText, TextLength, true);
}
