// The fetch engine: rowsets of bound columns, row status and rows-fetched outputs.
#pragma once

#include <cstdint>
#include <vector>

#include "handles.h"
#include "odbc.h"

// Fetches one rowset into the bound columns. Returns an ODBC return code.
SQLRETURN my_fetch(my_statement* stmt, SQLSMALLINT orientation, SQLLEN offset);
// Converts the current row (in the IRD) into the bound buffers of rowset row
// stmt->rowset_row: 0, 1 (a warning) or -1.
int transfer_bound_columns(my_statement* stmt);
// Puts a row's values into the IRD as the current row, numbered `n` in its result set.
void load_row_values(my_statement* stmt, const std::vector<row_value>& row, std::int64_t n);
// Element size of a column-wise bound buffer (also used for parameter arrays).
SQLLEN get_actual_length(const my_descriptor* ard, const desc_field& record);

