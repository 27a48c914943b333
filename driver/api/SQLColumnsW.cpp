// The columns of tables and views (wide form).
#include "catalog_api.h"

// Wide form: takes SQLWCHAR names and hands them to the same columns_entry as SQLColumns.
extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLColumnsW(
    SQLHSTMT StatementHandle,
    SQLWCHAR* CatalogName,
    SQLSMALLINT NameLength1,
    SQLWCHAR* SchemaName,
    SQLSMALLINT NameLength2,
    SQLWCHAR* TableName,
    SQLSMALLINT NameLength3,
    SQLWCHAR* ColumnName,
    SQLSMALLINT NameLength4) {
  // The final true is what sets this call apart from the narrow SQLColumns, which passes false.
  return columns_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, ColumnName, NameLength4, true);
}
