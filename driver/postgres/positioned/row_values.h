// The values an application holds in its bound columns for one row of the rowset, written as
// SQL literals for the statements that change a row.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "handles.h"
#include "odbc.h"

// Where one bound column's value for rowset row `row` (from 0) lives, by the binding's layout
// (the same addresses a fetch writes to).
struct bound_place {
  char* data = nullptr;
  SQLLEN* indicator = nullptr;
  SQLLEN* octet_length = nullptr;
};
bound_place bound_place_of(const my_descriptor& ard, const desc_field& rec, SQLULEN row);

struct column_value {
  std::size_t column = 0;  // from 0
  std::string literal;     // "NULL" or a parenthesised literal
};

// Whether the column's value for the row comes at execution (SQL_DATA_AT_EXEC or
// SQL_LEN_DATA_AT_EXEC(n)); unbound and ignored columns never do.
bool column_at_execution(const my_statement& stmt, std::size_t column, SQLULEN row);

// The values of the bound columns that belong to the statement's table, for rowset row `row`:
// columns not bound, bound as SQL_COLUMN_IGNORE, or computed are left out; SQL_NULL_DATA is
// NULL; values that came at execution are taken from the statement's pending values. False,
// with a diagnostic on the statement, when a value cannot be written.
bool row_literals(my_statement& stmt, SQLULEN row, std::vector<column_value>& out);

// The bookmark the application put in the bookmark column for rowset row `row`; 0 when none.
std::int64_t bound_bookmark(const my_statement& stmt, SQLULEN row);
