// The grants on the columns of one table whose names match the pattern (wide form).
#include "catalog_privileges.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLColumnPrivilegesW(
    SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1, SQLWCHAR* SchemaName,
    SQLSMALLINT NameLength2, SQLWCHAR* TableName, SQLSMALLINT NameLength3, SQLWCHAR* ColumnName,
    SQLSMALLINT NameLength4) {
  return column_privileges_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName,
                                 NameLength3, ColumnName, NameLength4, true);
}
