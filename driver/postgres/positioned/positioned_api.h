// The workers of SQLSetPos and SQLBulkOperations, and SQLParamData's part in them.
#pragma once

#include "odbc.h"

struct my_statement;

SQLRETURN set_pos_entry(SQLHSTMT handle, SQLSETPOSIROW row_number, SQLUSMALLINT operation,
                        SQLUSMALLINT lock_type);
SQLRETURN bulk_operations_entry(SQLHSTMT handle, SQLSMALLINT operation);

// SQLParamData for a positioned operation waiting for values: names the bound column whose
// value is wanted next (its data pointer for the row), or runs the operation once all are in.
SQLRETURN positioned_param_data_step(my_statement* stmt, SQLPOINTER* value);
