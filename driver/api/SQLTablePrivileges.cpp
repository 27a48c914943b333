// The grants on the tables whose schema and name match the patterns.
#include "catalog_privileges.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLTablePrivileges(
    SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
    SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3) {
  return table_privileges_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName,
                                NameLength3, false);
}
