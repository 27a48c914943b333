// The grants on the tables whose schema and name match the patterns (wide form).
#include "catalog_privileges.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLTablePrivilegesW(
    SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1, SQLWCHAR* SchemaName,
    SQLSMALLINT NameLength2, SQLWCHAR* TableName, SQLSMALLINT NameLength3) {
  return table_privileges_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName,
                                NameLength3, true);
}
