// Data at execution: parameters whose values the application sends only while the statement
// runs, asked for one by one with SQLParamData and sent in pieces with SQLPutData.
#pragma once

#include "handles.h"
#include "odbc.h"
#include "param_exec.h"

// The work of SQLParamData and SQLPutData on a locked statement.
SQLRETURN param_data(my_statement* stmt, SQLPOINTER* value, output_delivery deliver);
SQLRETURN put_data(my_statement* stmt, SQLPOINTER data, SQLLEN length);

// The value of a data-at-execution parameter, once supplied.
const my_statement::pending_value* pending_for(const my_statement& stmt, SQLULEN row, int param);
