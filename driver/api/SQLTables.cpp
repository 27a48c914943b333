// The tables, views and other relations of the current database, or the catalogs, schemas or table types.
#include "catalog_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLTables(
    SQLHSTMT StatementHandle,
    SQLCHAR* CatalogName,
    SQLSMALLINT NameLength1,
    SQLCHAR* SchemaName,
    SQLSMALLINT NameLength2,
    SQLCHAR* TableName,
    SQLSMALLINT NameLength3,
    SQLCHAR* TableType,
    SQLSMALLINT NameLength4) {
  return tables_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, TableType, NameLength4, false);
}
