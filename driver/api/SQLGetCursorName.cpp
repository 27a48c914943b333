// Reads the statement's cursor name, the default one when none was set.
#include "attributes.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetCursorName(
    SQLHSTMT StatementHandle,
    SQLCHAR* CursorName,
    SQLSMALLINT BufferLength,
    SQLSMALLINT* NameLength) {
  return get_cursor_name(StatementHandle, CursorName, BufferLength, NameLength, text_form::narrow);
}
