// The shared workers behind SQLGetDiagRec(W), SQLGetDiagField(W) and SQLError(W).
#pragma once

#include "odbc.h"

// Serves both the narrow and wide entry points: `wide` says whether the untyped sqlstate and
// message_text buffers take narrow or wide text.
SQLRETURN get_diag_rec(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT rec_number,
                       void* sqlstate, SQLINTEGER* native, void* message_text,
                       SQLSMALLINT buffer_length, SQLSMALLINT* text_length, bool wide);
// What diag_info receives depends on diag_identifier, so it is untyped. `wide` picks the text
// width for string fields.
SQLRETURN get_diag_field(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT rec_number,
                         SQLSMALLINT diag_identifier, SQLPOINTER diag_info,
                         SQLSMALLINT buffer_length, SQLSMALLINT* string_length, bool wide);
// Takes the environment, connection and statement handles together, as SQLError does, instead of a
// handle type and a record number.
SQLRETURN sql_error(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, void* sqlstate,
                    SQLINTEGER* native, void* message_text, SQLSMALLINT buffer_length,
                    SQLSMALLINT* text_length, bool wide);
