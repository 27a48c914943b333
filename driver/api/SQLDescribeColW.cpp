// Describes one result column: name, type, size, decimal digits, nullability.
#include "results_api.h"

// Wide form of the column description: the column name is written into a SQLWCHAR buffer.
extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLDescribeColW(
    SQLHSTMT StatementHandle,
    SQLUSMALLINT ColumnNumber,
    SQLWCHAR* ColumnName,
    SQLSMALLINT BufferLength,
    SQLSMALLINT* NameLength,
    SQLSMALLINT* DataType,
    SQLULEN* ColumnSize,
    SQLSMALLINT* DecimalDigits,
    SQLSMALLINT* Nullable) {
  // All nine arguments are forwarded unchanged to describe_col, with text_form::wide added as the
  // last argument.
  return describe_col(StatementHandle, ColumnNumber, ColumnName, BufferLength, NameLength, DataType,
                      ColumnSize, DecimalDigits, Nullable, text_form::wide);
}
