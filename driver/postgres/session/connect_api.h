// The shared work of the connect and disconnect entry points (ANSI and wide forms).
#pragma once

#include "odbc.h"

// SQLConnect and SQLConnectW: `wide` says whether the three texts are SQLWCHAR text.
SQLRETURN connect_entry(SQLHDBC handle, const void* server_name, SQLSMALLINT server_length,
                        const void* user_name, SQLSMALLINT user_length, const void* authentication,
                        SQLSMALLINT authentication_length, bool wide);

// SQLDriverConnect and SQLDriverConnectW. No dialog is ever shown: the window handle is only
// logged. With `wide`, buffer_length and *out_length count SQLWCHAR units.
SQLRETURN driver_connect_entry(SQLHDBC handle, SQLHWND window, const void* in_string,
                               SQLSMALLINT in_length, void* out_string, SQLSMALLINT buffer_length,
                               SQLSMALLINT* out_length, SQLUSMALLINT completion, bool wide);

// SQLDisconnect: refuses (25000) while a transaction has done work in manual-commit mode;
// otherwise ends the session and resets the record for another connect.
SQLRETURN disconnect_entry(SQLHDBC handle);
