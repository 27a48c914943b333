// SQLProcedures and SQLProcedureColumns: the server's functions and procedures (pg_proc rows of
// kind 'f' and 'p'; aggregates and window functions cannot be called on their own and are left
// out) and their arguments, return values and result columns. Each overload of a name is a
// procedure of its own; overloads come in the order of their argument types, in both answers.
#pragma once

#include "odbc.h"

SQLRETURN procedures_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length, const void* schema,
                           SQLSMALLINT schema_length, const void* procedure, SQLSMALLINT procedure_length,
                           bool wide);

SQLRETURN procedure_columns_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                                  const void* schema, SQLSMALLINT schema_length, const void* procedure,
                                  SQLSMALLINT procedure_length, const void* column, SQLSMALLINT column_length,
                                  bool wide);
