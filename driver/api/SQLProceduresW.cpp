// The functions and procedures whose schema and name match the patterns (wide form).
#include "catalog_procedures.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLProceduresW(
    SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1, SQLWCHAR* SchemaName,
    SQLSMALLINT NameLength2, SQLWCHAR* ProcName, SQLSMALLINT NameLength3) {
  return procedures_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, ProcName, NameLength3,
                          true);
}
