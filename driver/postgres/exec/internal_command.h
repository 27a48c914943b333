// The driver's own commands on a connection (BEGIN, COMMIT, ROLLBACK, SET ...), sent through the
// same session as the application's statements.
#pragma once

struct my_connection;

// Moves the reply another statement is still streaming into that statement's own row list: a
// command's reply would queue behind it on the wire, and the transaction status the server
// reports is only current once that reply has ended.
void set_streaming_reply_aside(my_connection* conn);

// Runs one statement of the driver's own on the connection ("BEGIN", "COMMIT", "SET ...") and
// reads its reply to the end, after moving aside the rows another statement is streaming.
// Server messages are posted on the handle of the running entry point. True on success.
bool run_internal_command(my_connection* conn, const char* sql);
