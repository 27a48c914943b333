// The row pipeline: rows taken out of the connection's result cache, into the IRD records'
// storage or into the statement's own row list when the connection must serve another
// request, and the move from one result set to the next.
#pragma once

struct my_statement;

// What the row pipeline's routines return when there is nothing more: no further row, result
// set or failure to report.
inline constexpr int no_more = 100;

// Moves to the next result set: 0 moved, no_more when there is none, -1 failure.
int next_result_set(my_statement* stmt);

// Reads the statement's reply to its end (0, or -1 when the connection failed).
int read_to_end(my_statement* stmt);
// Moves every remaining row of the statement whose reply the connection is streaming into
// that statement's own row list, so that another statement can use the connection.
void pull_data_locally(my_statement* stmt);
// Makes the connection free for `stmt`: pulls another statement's pending rows first.
void claim_connection(my_statement* stmt);

// Moves one row from the result cache into the statement's row list: 0, or no_more at the end.
int cache_next_row(my_statement* stmt);
// Moves the next row of the row list into the IRD records' storage: 0, or no_more at the end.
int my_fetch_row(my_statement* stmt);
