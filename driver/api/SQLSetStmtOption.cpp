// Sets an ODBC 2 statement option.
#include "attributes.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLSetStmtOption(
    SQLHSTMT StatementHandle,
    SQLUSMALLINT Option,
    SQLULEN Value) {
  return set_stmt_option(StatementHandle, Option, Value);
}
