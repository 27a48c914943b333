// The workers behind the parameter entry points: binding application buffers to parameter
// markers, the size of a parameter set, and what the driver knows of a statement's parameters
// without asking the server.
#pragma once

#include "odbc.h"

// SQLBindParameter.
SQLRETURN bind_parameter_entry(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT io_type,
                               SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN column_size,
                               SQLSMALLINT decimal_digits, SQLPOINTER value,
                               SQLLEN buffer_length, SQLLEN* indicator);
// SQLBindParam and SQLSetParam (`name` is the entry point's, for the log): an input parameter
// whose buffer length follows from its SQL type, and no separate octet length.
SQLRETURN bind_input_param_entry(const char* name, SQLHSTMT handle, SQLUSMALLINT number,
                                 SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN column_size,
                                 SQLSMALLINT decimal_digits, SQLPOINTER value, SQLLEN* indicator);
SQLRETURN param_options_entry(SQLHSTMT handle, SQLULEN rows, SQLULEN* rows_processed);
SQLRETURN num_params_entry(SQLHSTMT handle, SQLSMALLINT* count);
