// The workers of the catalog entry points SQLTables, SQLColumns, SQLPrimaryKeys,
// SQLForeignKeys, SQLStatistics and SQLSpecialColumns, narrow and wide (`wide`: the text
// arguments are UTF-16 and their lengths count characters).
#pragma once

#include "odbc.h"

// Worker of SQLTables and SQLTablesW: the four text arguments come with lengths in bytes for
// narrow calls or characters when wide is true, or SQL_NTS for text ended by a terminator.
SQLRETURN tables_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                       const void* schema, SQLSMALLINT schema_length, const void* table,
                       SQLSMALLINT table_length, const void* types, SQLSMALLINT types_length, bool wide);

// Worker of SQLColumns and SQLColumnsW: reads catalog, schema, table and column in that order,
// then lists matching columns. The catalog matches only the current database; the other three are
// LIKE patterns unless SQL_ATTR_METADATA_ID makes them identifiers.
SQLRETURN columns_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                        const void* schema, SQLSMALLINT schema_length, const void* table,
                        SQLSMALLINT table_length, const void* column, SQLSMALLINT column_length,
                        bool wide);

// Worker of SQLPrimaryKeys: the schema and table arguments are compared with "=", not as patterns,
// and an absent table fails with HY009.
SQLRETURN primary_keys_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                             const void* schema, SQLSMALLINT schema_length, const void* table,
                             SQLSMALLINT table_length, bool wide);

// Worker of SQLForeignKeys: the three referenced-table arguments come first, then the three
// referring-table ones. At least one of the two table names must be given.
SQLRETURN foreign_keys_entry(SQLHSTMT handle, const void* pk_catalog, SQLSMALLINT pk_catalog_length,
                             const void* pk_schema, SQLSMALLINT pk_schema_length,
                             const void* pk_table, SQLSMALLINT pk_table_length,
                             const void* fk_catalog, SQLSMALLINT fk_catalog_length,
                             const void* fk_schema, SQLSMALLINT fk_schema_length,
                             const void* fk_table, SQLSMALLINT fk_table_length, bool wide);

SQLRETURN statistics_entry(SQLHSTMT handle, const void* catalog, SQLSMALLINT catalog_length,
                           const void* schema, SQLSMALLINT schema_length, const void* table,
                           SQLSMALLINT table_length, SQLUSMALLINT unique, SQLUSMALLINT reserved,
                           bool wide);

SQLRETURN special_columns_entry(SQLHSTMT handle, SQLUSMALLINT identifier_type, const void* catalog,
                                SQLSMALLINT catalog_length, const void* schema,
                                SQLSMALLINT schema_length, const void* table,
                                SQLSMALLINT table_length, SQLUSMALLINT scope,
                                SQLUSMALLINT nullable, bool wide);
