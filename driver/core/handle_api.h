// The shared workers behind the allocation and freeing entry points and their ODBC 2 forms.
#pragma once

#include "odbc.h"

// version: what a new connection gets when its environment does not say ODBC 2.
SQLRETURN alloc_handle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output, int version);
SQLRETURN free_handle(SQLSMALLINT type, SQLHANDLE handle);
SQLRETURN free_stmt(SQLHSTMT handle, SQLUSMALLINT option);
