// Sets a statement attribute.
#include "attributes.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLSetStmtAttrW(
    SQLHSTMT StatementHandle,
    SQLINTEGER Attribute,
    SQLPOINTER Value,
    SQLINTEGER StringLength) {
  // text_form::wide tells set_stmt_attr that a string Value holds wide characters; StringLength is
  // forwarded as given.
  return set_stmt_attr(StatementHandle, Attribute, Value, StringLength, text_form::wide);
}
