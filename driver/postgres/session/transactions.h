// Commit modes and isolation levels on the server.
#pragma once

struct my_connection;

// Sends the SET SESSION CHARACTERISTICS statement for an isolation level (1, 2, 4 or 8); HY011
// while a transaction block is open. 0 on success, -1 on failure (posted).
int my_set_transaction_isolation(my_connection* conn, int level);

// Switches autocommit on a connected handle: on commits an open transaction block; off sends
// nothing (the next statement begins the block). False when the commit failed (posted).
bool apply_autocommit(my_connection* conn, int value);

#include "diag.h"
#include "odbc.h"

// COMMIT or ROLLBACK of the connection's transaction block (SQLEndTran, SQLTransact); the
// caller holds the connection's locks. `bad_type` is posted for another completion type.
SQLRETURN complete_transaction(my_connection& conn, int completion, diag_state bad_type);
