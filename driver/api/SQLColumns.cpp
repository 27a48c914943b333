// The columns of tables and views.
#include "catalog_api.h"

// Narrow form: its four name and length pairs go to columns_entry in the order they arrive.
extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLColumns(
    SQLHSTMT StatementHandle,
    SQLCHAR* CatalogName,
    SQLSMALLINT NameLength1,
    SQLCHAR* SchemaName,
    SQLSMALLINT NameLength2,
    SQLCHAR* TableName,
    SQLSMALLINT NameLength3,
    SQLCHAR* ColumnName,
    SQLSMALLINT NameLength4) {
  // SQLColumnsW calls the same entry with true here, the only argument that differs.
  return columns_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, ColumnName, NameLength4, false);
}
