// SQLSetPos and SQLBulkOperations: positioning in the rowset, refreshing, and changing the rows
// of a result in the table they come from, each row addressed by its table OID and tuple ID.
#pragma once

#include "handles.h"
#include "odbc.h"

// The work of SQLSetPos on a locked statement.
SQLRETURN set_position(my_statement& stmt, SQLSETPOSIROW row_number, SQLUSMALLINT operation,
                       SQLUSMALLINT lock_type);
// The work of SQLBulkOperations on a locked statement.
SQLRETURN bulk_operation(my_statement& stmt, SQLSMALLINT operation);
// Runs the positioned operation that waited for data-at-execution values, once all are in.
SQLRETURN complete_positioned_operation(my_statement* stmt);
