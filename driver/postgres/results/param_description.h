// SQLDescribeParam: the types the server gives a statement's parameters.
#pragma once

#include "odbc.h"

SQLRETURN describe_param_entry(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT* data_type,
                               SQLULEN* size, SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable);
