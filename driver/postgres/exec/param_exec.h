// Executing a statement whose text holds parameter markers with the application's bound values:
// the values of each parameter row rendered as literals, sent as executions of a server-side
// prepared statement (or, where the server cannot prepare the statement, in place of the
// markers), parameter arrays with their status, operation and processed-rows arrays, and data
// at execution.
#pragma once

#include <string_view>

#include "odbc.h"

struct my_statement;
struct text_facts;

// Stores output parameter values from the statement's result (the columns of its first row,
// in order); supplied by the layer that converts result values.
using output_delivery = SQLRETURN (*)(my_statement* stmt);

// Executes `text` (UTF-8, escapes rewritten) with the bound parameters. `function` is
// SQL_API_SQLEXECUTE or SQL_API_SQLEXECDIRECT: the function a data-at-execution wait belongs
// to. Returns SQL_NEED_DATA when values are to come through SQLParamData and SQLPutData.
SQLRETURN execute_with_parameters(my_statement* stmt, std::string_view text, int function,
                                  output_delivery deliver);

// What `text` holds (its markers, first keyword, statements and row limit), read through the
// lexer once and kept with the statement while the text and standard_conforming_strings stay
// the same.
const text_facts& facts_of(my_statement& stmt, std::string_view text);

// Drops a wait for data at execution (SQLCancel, SQLFreeStmt, a new execution).
void cancel_data_at_execution(my_statement* stmt);

// The statement's server-side prepared statement is no longer wanted: it is deallocated with
// the connection's next request.
void forget_server_statement(my_statement* stmt);
