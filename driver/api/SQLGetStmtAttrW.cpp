// Reads a statement attribute.
#include "attributes.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLGetStmtAttrW(
    SQLHSTMT StatementHandle,
    SQLINTEGER Attribute,
    SQLPOINTER Value,
    SQLINTEGER BufferLength,
    SQLINTEGER* StringLength) {
  // text_form::wide tells get_stmt_attr to write any text attribute as wide characters; the other
  // arguments pass through unchanged.
  return get_stmt_attr(StatementHandle, Attribute, Value,
                       BufferLength, StringLength, text_form::wide);
}
