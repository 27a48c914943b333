// SQLTablePrivileges and SQLColumnPrivileges: the grants on tables and on their columns, read
// from the access lists the server keeps (pg_class.relacl, pg_attribute.attacl).
#pragma once

#include "odbc.h"

SQLRETURN table_privileges_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                                 const void* schema, SQLSMALLINT schema_length, const void* table,
                                 SQLSMALLINT table_length, bool wide);

SQLRETURN column_privileges_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                                  const void* schema, SQLSMALLINT schema_length, const void* table,
                                  SQLSMALLINT table_length, const void* column,
                                  SQLSMALLINT column_length, bool wide);
