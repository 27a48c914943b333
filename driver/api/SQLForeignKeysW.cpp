// The foreign keys that refer to a table, or that a table holds (wide form).
#include "catalog_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLForeignKeysW(
    SQLHSTMT StatementHandle,
    SQLWCHAR* PKCatalogName,
    SQLSMALLINT NameLength1,
    SQLWCHAR* PKSchemaName,
    SQLSMALLINT NameLength2,
    SQLWCHAR* PKTableName,
    SQLSMALLINT NameLength3,
    SQLWCHAR* FKCatalogName,
    SQLSMALLINT NameLength4,
    SQLWCHAR* FKSchemaName,
    SQLSMALLINT NameLength5,
    SQLWCHAR* FKTableName,
    SQLSMALLINT NameLength6) {
  return foreign_keys_entry(StatementHandle, PKCatalogName, NameLength1, PKSchemaName, NameLength2, PKTableName, NameLength3, FKCatalogName, NameLength4, FKSchemaName, NameLength5, FKTableName, NameLength6, true);
}
