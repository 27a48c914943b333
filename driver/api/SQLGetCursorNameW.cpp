// Reads the statement's cursor name, the default one when none was set (wide characters;
// lengths in characters).
#include "attributes.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetCursorNameW(
    SQLHSTMT StatementHandle,
    SQLWCHAR* CursorName,
    SQLSMALLINT BufferLength,
    SQLSMALLINT* NameLength) {
  return get_cursor_name(StatementHandle, CursorName, BufferLength, NameLength, text_form::wide);
}
