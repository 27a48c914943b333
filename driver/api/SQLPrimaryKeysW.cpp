// The columns of a table's primary key (wide form).
#include "catalog_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLPrimaryKeysW(
    SQLHSTMT StatementHandle,
    SQLWCHAR* CatalogName,
    SQLSMALLINT NameLength1,
    SQLWCHAR* SchemaName,
    SQLSMALLINT NameLength2,
    SQLWCHAR* TableName,
    SQLSMALLINT NameLength3) {
  return primary_keys_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, true);
}
