// A table's statistics and the columns of its indexes (wide form).
#include "catalog_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLStatisticsW(
    SQLHSTMT StatementHandle,
    SQLWCHAR* CatalogName,
    SQLSMALLINT NameLength1,
    SQLWCHAR* SchemaName,
    SQLSMALLINT NameLength2,
    SQLWCHAR* TableName,
    SQLSMALLINT NameLength3,
    SQLUSMALLINT Unique,
    SQLUSMALLINT Reserved) {
  return statistics_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, Unique, Reserved, true);
}
