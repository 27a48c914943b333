// The fetch engine: rowsets of bound columns, row status and rows-fetched outputs, and the
// entry points SQLFetch, SQLFetchScroll, SQLExtendedFetch and SQLBindCol.
#pragma once

#include "handles.h"
#include "odbc.h"

// Fetches one rowset into the bound columns. Returns an ODBC return code.
SQLRETURN my_fetch(my_statement* stmt, SQLSMALLINT orientation, SQLLEN offset);
// Element size of a column-wise bound buffer (also used for parameter arrays).
SQLLEN get_actual_length(const my_descriptor* ard, const desc_field& record);

SQLRETURN fetch_entry(SQLHSTMT handle);
SQLRETURN fetch_scroll_entry(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN offset);
SQLRETURN extended_fetch_entry(SQLHSTMT handle, SQLUSMALLINT fetch_type, SQLLEN irow, SQLULEN* pcrow,
                               SQLUSMALLINT* row_status);
SQLRETURN bind_col_entry(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT target_type, SQLPOINTER value,
                         SQLLEN buffer_length, SQLLEN* indicator);
