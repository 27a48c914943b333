// The fetch engine: rowsets of bound columns, row status and rows-fetched outputs.
#pragma once

#include "handles.h"
#include "odbc.h"

// Fetches one rowset into the bound columns. Returns an ODBC return code.
SQLRETURN my_fetch(my_statement* stmt, SQLSMALLINT orientation, SQLLEN offset);
// Element size of a column-wise bound buffer (also used for parameter arrays).
SQLLEN get_actual_length(const my_descriptor* ard, const desc_field& record);

