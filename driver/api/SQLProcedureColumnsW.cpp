// The parameters, return values and result columns of the matching procedures (wide form).
#include "catalog_procedures.h"

extern "C" [[gnu::visibility("default")]] SQLRETURN SQL_API SQLProcedureColumnsW(
    SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1, SQLWCHAR* SchemaName,
    SQLSMALLINT NameLength2, SQLWCHAR* ProcName, SQLSMALLINT NameLength3, SQLWCHAR* ColumnName,
    SQLSMALLINT NameLength4) {
  return procedure_columns_entry(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, ProcName,
                                 NameLength3, ColumnName, NameLength4, true);
}
