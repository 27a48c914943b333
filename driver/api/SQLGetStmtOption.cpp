// Reads an ODBC 2 statement option.
#include "attributes.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetStmtOption(
    SQLHSTMT StatementHandle,
    SQLUSMALLINT Option,
    SQLPOINTER Value) {
  return get_stmt_option(StatementHandle, Option, Value);
}
