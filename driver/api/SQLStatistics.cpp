// A table's statistics and the columns of its indexes.
#include "catalog_api.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLStatistics(
    SQLHSTMT StatementHandle,
    SQLCHAR* CatalogName,
    SQLSMALLINT NameLength1,
    SQLCHAR* SchemaName,
    SQLSMALLINT NameLength2,
    SQLCHAR* TableName,
    SQLSMALLINT NameLength3,
    SQLUSMALLINT Unique,
    SQLUSMALLINT Reserved) {
  // Unique and Reserved pass through uninterpreted with the three name and length pairs; false
  // marks narrow names, matching SQLStatisticsW's call with true.
  return statistics_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, Unique, Reserved, false);
}
