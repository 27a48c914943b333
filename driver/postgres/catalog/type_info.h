// SQLGetTypeInfo: the server types an application can declare columns with, each described as
// the driver describes a column of that type.
#pragma once

#include "odbc.h"

struct my_statement;

// Makes the type information for `data_type` (SQL_ALL_TYPES for every type) the statement's
// result. HY004 for a value that is no SQL type code.
SQLRETURN get_type_info(my_statement& stmt, SQLSMALLINT data_type);

// The entry points SQLGetTypeInfo and SQLGetTypeInfoW (they differ only in their name).
SQLRETURN type_info_entry(SQLHSTMT handle, SQLSMALLINT data_type, bool wide);
