// Conversion of one column value of the current row (the text the server sent, kept in the IRD
// record's storage) to the C type an application asks for; used by bound columns, SQLGetData
// and every other reader of result values.
#pragma once

#include "handles.h"
#include "odbc.h"

// Converts column `column` (1-based; 0 is the bookmark) of the current row to `target_type`.
// `target` may be null (only the lengths are reported). The length goes to `octet_length_ptr`
// when it is given and differs from `indicator`, which then receives 0 (or SQL_NULL_DATA);
// otherwise to `indicator`. Character, wide and binary values may be read in pieces: each call
// goes on where the previous one stopped. Returns SQL_SUCCESS, SQL_SUCCESS_WITH_INFO,
// SQL_ERROR (diagnostics on the statement, with the column number) or SQL_NO_DATA once the
// value has been read completely.
SQLRETURN my_get_data(my_statement* stmt, int column, SQLSMALLINT target_type, SQLPOINTER target,
                      SQLLEN buffer_length, SQLLEN* indicator, SQLLEN* octet_length_ptr);

// Rewrites a bool value ("t"/"f") in place as "1"/"0", unless the connection keeps the old
// bool form or the value is NULL.
void map_bool(const my_statement* stmt, desc_field& record);

// The work of SQLGetData on a statement whose locks the caller holds: the current row's column
// (0: the bookmark), SQL_C_DEFAULT resolved from the column's type.
SQLRETURN get_column_data(my_statement& st, SQLUSMALLINT column, SQLSMALLINT target_type,
                          SQLPOINTER target, SQLLEN buffer_length, SQLLEN* indicator);
