// The connect and disconnect sequence of a connection whose settings are filled.
#pragma once

#include "odbc.h"

struct my_connection;

// One connect attempt loop: resolves, connects (TLS when asked), authenticates and waits for
// the server to be ready. 0 on success; -1 on failure, with diagnostics posted on the
// connection and the socket released.
int my_connect(my_connection* conn);
// Bounds every later wait for the server on the connection by its connection timeout
// (SQL_ATTR_CONNECTION_TIMEOUT; none when 0), but a statement's waits for its result, which
// result_wait puts under the query timeout instead. A wait that outlasts it breaks the
// connection with HYT01.
void apply_connection_timeout(my_connection* conn);
// Ends the session (Terminate) and closes the socket. 0, or -1 when the Terminate step failed.
int my_disconnect(my_connection* conn);
// Releases the settings and session state so that the record can be connected again.
void my_setup_for_next_connection(my_connection* conn);

// After a connect that returned SQL_SUCCESS or SQL_SUCCESS_WITH_INFO: applies the autocommit
// and isolation requests made before connecting. Returns the (possibly worsened) result.
SQLRETURN run_post_connect_steps(my_connection* conn, SQLRETURN rc, const char* entry_name);
// Derives the client character set from LANG when none is configured.
void client_character_set_step(my_connection* conn);
