// Names the statement's cursor.
#include "attributes.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLSetCursorName(
    SQLHSTMT StatementHandle,
    SQLCHAR* CursorName,
    SQLSMALLINT NameLength) {
  // NameLength passes through as given; text_form::narrow tells set_cursor_name the name is narrow
  // text.
  return set_cursor_name(StatementHandle, CursorName, NameLength, text_form::narrow);
}
