// What positioned updates and bulk operations know of a cursor's result set: the one table its
// rows come from, each row's address in that table, and the statements that change a row.
// Everything runs on a statement of the driver's own on the application's connection, in the
// application's transaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "handles.h"
#include "odbc.h"

using value_row = std::vector<row_value>;

// Finds the statement's table and reads the addresses of the rows of its result, once per
// result set: the statement's text is run again with the table's OID and the row's tuple ID
// in front of its columns. False, with a diagnostic on the statement (HY109 when the text is
// not one SELECT from one table), when the rows cannot be addressed.
bool ensure_positioned(my_statement& stmt);

// The values the statement holds of row `number` of its result set: those of a scrollable
// cursor's result, or of the current rowset of a forward-only one. Null when it holds none.
value_row* held_row(my_statement& stmt, std::int64_t number);

// Whether the statement's row still has the values the driver read at its address (a change by
// anyone else in between shows as a difference).
bool row_unchanged(const my_statement& stmt, std::int64_t number);

enum class change_outcome { changed, conflict, failed };

// Runs a statement that changes one row and returns it with "RETURNING tableoid, ctid, <the
// statement's columns>": `returned` receives the row's new address and values. conflict when no
// row came back (the row was changed or deleted by someone else meanwhile); failed with the
// server's diagnostics posted on the statement.
change_outcome run_row_change(my_statement& stmt, const std::string& sql, my_statement::positioned_row& returned);

// The condition that picks row `number` by its address: "tableoid = ... AND ctid = '...'".
std::string row_address_condition(const my_statement& stmt, std::int64_t number);
// " RETURNING tableoid, ctid, <the statement's columns>"
std::string returning_clause(const my_statement& stmt);
// The table as a statement that changes it names it: "name" or "name AS alias".
std::string target_name(const my_statement& stmt);
