// The functions and procedures whose schema and name match the patterns.
#include "catalog_procedures.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLProcedures(
    SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
    SQLSMALLINT NameLength2, SQLCHAR* ProcName, SQLSMALLINT NameLength3) {
  return procedures_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, ProcName, NameLength3,
                          false);
}
