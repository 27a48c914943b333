// The tables, views and other relations of the current database, or the catalogs, schemas or table types (wide form).
#include "catalog_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLTablesW(
    SQLHSTMT StatementHandle,
    SQLWCHAR* CatalogName,
    SQLSMALLINT NameLength1,
    SQLWCHAR* SchemaName,
    SQLSMALLINT NameLength2,
    SQLWCHAR* TableName,
    SQLSMALLINT NameLength3,
    SQLWCHAR* TableType,
    SQLSMALLINT NameLength4) {
  return tables_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, TableType, NameLength4, true);
}
