// The workers of the session entry points: connect and disconnect (ANSI and wide forms),
// transactions, connection attributes and options.
#pragma once

#include "attributes.h"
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

// SQLEndTran and SQLTransact: COMMIT or ROLLBACK of the connection's transaction block.
SQLRETURN end_tran_entry(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT completion);
SQLRETURN transact_entry(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion);

SQLRETURN set_connect_attr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER string_length, text_form form);
SQLRETURN get_connect_attr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER buffer_length, SQLINTEGER* string_length, text_form form);
// value: an integer, or for SQL_CURRENT_QUALIFIER a pointer to null-terminated text.
SQLRETURN set_connect_option(SQLHDBC handle, SQLUSMALLINT option, SQLULEN value, text_form form);
// value: a buffer of 256 bytes for SQL_CURRENT_QUALIFIER, of the option's size otherwise.
SQLRETURN get_connect_option(SQLHDBC handle, SQLUSMALLINT option, SQLPOINTER value, text_form form);

// SQLNativeSql and SQLNativeSqlW: the text as the driver would send it (escape clauses
// rewritten). With `wide`, in_length, buffer_length and *out_length count SQLWCHAR units.
SQLRETURN native_sql_entry(SQLHDBC handle, const void* in, SQLINTEGER in_length, void* out,
                           SQLINTEGER buffer_length, SQLINTEGER* out_length, bool wide);
