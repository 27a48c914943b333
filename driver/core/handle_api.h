// The shared workers behind the allocation and freeing entry points and their ODBC 2 forms.
#pragma once

#include "odbc.h"

struct my_connection;

// Attaches the protocol engine to a new connection record.
using connection_setup = my_connection* (*)(my_connection*);

// version: what a new connection gets when its environment does not say ODBC 2; `setup` runs
// on every new connection.
SQLRETURN alloc_handle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output, int version,
                       connection_setup setup);
struct my_statement;

// Ends a statement's cursor and frees it: the statement layer's part of freeing one.
using statement_drop = void (*)(my_statement*);

SQLRETURN free_handle(SQLSMALLINT type, SQLHANDLE handle, statement_drop drop);
