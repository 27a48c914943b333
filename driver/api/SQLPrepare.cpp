// Keeps a statement text for SQLExecute.
#include "stmt_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLPrepare(
    SQLHSTMT StatementHandle,
    SQLCHAR* StatementText,
    SQLINTEGER TextLength) {
  return prepare_entry(StatementHandle, StatementText, TextLength, false);
}
