// The grants on the columns of one table whose names match the pattern.
#include "catalog_privileges.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLColumnPrivileges(
    SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
    SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* ColumnName,
    SQLSMALLINT NameLength4) {
  return column_privileges_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName,
                                 NameLength3, ColumnName, NameLength4, false);
}
