// Names the statement's cursor (wide characters; NameLength in characters).
#include "attributes.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLSetCursorNameW(
    SQLHSTMT StatementHandle,
    SQLWCHAR* CursorName,
    SQLSMALLINT NameLength) {
  return set_cursor_name(StatementHandle, CursorName, NameLength, text_form::wide);
}
