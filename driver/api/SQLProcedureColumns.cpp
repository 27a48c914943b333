// The parameters, return values and result columns of the matching procedures.
#include "catalog_procedures.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLProcedureColumns(
    SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1, SQLCHAR* SchemaName,
    SQLSMALLINT NameLength2, SQLCHAR* ProcName, SQLSMALLINT NameLength3, SQLCHAR* ColumnName,
    SQLSMALLINT NameLength4) {
  return procedure_columns_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, ProcName,
                                 NameLength3, ColumnName, NameLength4, false);
}
