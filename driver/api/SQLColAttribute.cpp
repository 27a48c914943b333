// Answers one attribute of a result column.
#include "results_api.h"

// Forwards all seven arguments unchanged to col_attribute, adds text_form::narrow and a false
// flag, and returns col_attribute's result as is.
extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLColAttribute(
    SQLHSTMT StatementHandle,
    SQLUSMALLINT ColumnNumber,
    SQLUSMALLINT FieldIdentifier,
    SQLPOINTER CharacterAttribute,
    SQLSMALLINT BufferLength,
    SQLSMALLINT* StringLength,
    SQLLEN* NumericAttribute) {
  return col_attribute(StatementHandle, ColumnNumber, FieldIdentifier, CharacterAttribute,
                       BufferLength, StringLength, NumericAttribute, text_form::narrow, false);
}
