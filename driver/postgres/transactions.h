// Commit modes and isolation levels on the server.
#pragma once

struct my_connection;

// Runs one statement of the driver's own on the connection ("BEGIN", "END", "COMMIT", ...) and
// reads its reply to the end. Server errors are posted on the connection. True on success.
bool run_internal_command(my_connection* conn, const char* sql);

// Sends the SET SESSION CHARACTERISTICS statement for an isolation level (1, 2, 4 or 8).
// 0 on success, -1 on failure.
int my_set_transaction_isolation(my_connection* conn, int level);

// Switches autocommit on a connected handle: "BEGIN" for off (need_begin cleared), "END" for
// on; nothing when the value does not change. Values other than 0 and 1 are only stored.
void apply_autocommit(my_connection* conn, int value);

#include "odbc.h"

// SQLEndTran and SQLTransact: COMMIT or ROLLBACK of the connection's transaction block.
SQLRETURN end_tran_entry(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT completion);
SQLRETURN transact_entry(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion);
