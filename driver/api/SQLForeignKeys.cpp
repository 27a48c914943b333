// The foreign keys that refer to a table, or that a table holds.
#include "catalog_api.h"

// Narrow form with six name and length pairs: three name the primary-key table and three the
// foreign-key table.
extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLForeignKeys(
    SQLHSTMT StatementHandle,
    SQLCHAR* PKCatalogName,
    SQLSMALLINT NameLength1,
    SQLCHAR* PKSchemaName,
    SQLSMALLINT NameLength2,
    SQLCHAR* PKTableName,
    SQLSMALLINT NameLength3,
    SQLCHAR* FKCatalogName,
    SQLSMALLINT NameLength4,
    SQLCHAR* FKSchemaName,
    SQLSMALLINT NameLength5,
    SQLCHAR* FKTableName,
    SQLSMALLINT NameLength6) {
  // All thirteen arguments go to foreign_keys_entry in the order received. SQLForeignKeysW makes
  // the same call with true in place of false.
  return foreign_keys_entry(StatementHandle, PKCatalogName, NameLength1, PKSchemaName, NameLength2, PKTableName, NameLength3, FKCatalogName, NameLength4, FKSchemaName, NameLength5, FKTableName, NameLength6, false);
}
