// Describing statements and parameters, and the workers of the column description calls
// (SQLNumResultCols, SQLDescribeCol, SQLColAttribute and the ODBC 2 SQLColAttributes).
#pragma once

#include <cstdint>

#include "attributes.h"
#include "odbc.h"

struct my_statement;


// Describes a prepared statement in its IRD: the first statement of the text, when it is a
// query, is described on the connection's private describing session (describe_session.h)
// as a cursor opened inside a transaction that is rolled back, without fetching a row;
// anything else has no columns. SQL_SUCCESS, or SQL_ERROR with the private session's
// diagnostics on stmt.
SQLRETURN describe_stmt(my_statement* stmt);
// Sets SQL_DESC_NULLABLE of every IRD record: a column read from a table is SQL_NO_NULLS when
// the table declares it NOT NULL (and the query cannot add NULLs) and SQL_NULLABLE otherwise;
// a computed column, or one of a table the describing session cannot see, stays
// SQL_NULLABLE_UNKNOWN. The catalog is asked on the private describing session, at most once
// per table for the connection's life.
void resolve_nullability(my_statement* stmt);
// Describes every parameter marker as varchar(255) in the statement's IPD.
void describe_params(my_statement* stmt);

// The column size a description call reports for a record of this type.
SQLULEN column_size(const desc_field& r);
// The concise type as the application's ODBC version names the date and time types: 9, 10, 11
// for ODBC 2 and 91, 92, 93 for ODBC 3.
std::int64_t concise_type_of(const my_connection& conn, const desc_field& r);
// Describes the statement's result columns when it is prepared but neither executed nor
// described yet. SQL_SUCCESS or SQL_ERROR.
SQLRETURN describe_if_needed(my_statement* stmt);

// The work of SQLNumResultCols, SQLDescribeCol(W) and SQLColAttribute(s)(W); `name` is the entry
// point's name for log lines. The caller holds the statement's locks.
SQLRETURN result_column_count(my_statement& st, SQLSMALLINT* column_count);
SQLRETURN describe_column(my_statement& st, const char* name, SQLUSMALLINT column, void* column_name,
                          SQLSMALLINT buffer_length, SQLSMALLINT* name_length, SQLSMALLINT* data_type,
                          SQLULEN* size, SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable,
                          text_form form);
SQLRETURN column_attribute(my_statement& st, const char* name, SQLUSMALLINT column, SQLUSMALLINT field,
                           SQLPOINTER character_attribute, SQLSMALLINT buffer_length,
                           SQLSMALLINT* string_length, SQLLEN* numeric_attribute, text_form form, bool odbc2);
