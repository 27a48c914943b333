// Data at execution: parameters whose values the application sends only while the statement
// runs, asked for one by one with SQLParamData and sent in pieces with SQLPutData.
#pragma once

#include "handles.h"
#include "odbc.h"
#include "param_exec.h"

// Whether SQLCancel was called since the values began to be asked for (the count noted in
// dae_cancel_mark): the sequence is then ended, its values released. Only the thread of the
// statement's call does this; SQLCancel itself never touches the values.
bool data_at_execution_cancelled(my_statement* stmt);

// Whether the values asked for belong to a positioned operation (SQLSetPos, SQLBulkOperations):
// they are then bound columns, not parameters.
bool positioned_data_pending(const my_statement& stmt);

// What SQLParamData does for a positioned operation: asks for its next value or runs it.
using positioned_param_data = SQLRETURN (*)(my_statement* stmt, SQLPOINTER* value);

// The work of SQLParamData and SQLPutData on a locked statement.
SQLRETURN param_data(my_statement* stmt, SQLPOINTER* value, output_delivery deliver,
                     positioned_param_data positioned);
SQLRETURN put_data(my_statement* stmt, SQLPOINTER data, SQLLEN length);

// The value of a data-at-execution parameter, once supplied.
const my_statement::pending_value* pending_for(const my_statement& stmt, SQLULEN row, int param);
// The same, to be used up: writing a value sent in pieces gives its memory back.
my_statement::pending_value* pending_for(my_statement& stmt, SQLULEN row, int param);
