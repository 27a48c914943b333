// Connection attributes and the ODBC 2 connection options. Autocommit and isolation changes
// reach the server through transactions.h. `entry` names the entry point in log lines and in
// the messages that depend on it; the caller holds the connection's locks.
#pragma once

#include "attributes.h"
#include "odbc.h"

SQLRETURN set_connection_attribute(my_connection& conn, const char* entry, text_form form,
                                   SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER string_length);
SQLRETURN get_connection_attribute(my_connection& conn, const char* entry, text_form form,
                                   SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                                   SQLINTEGER* string_length);
// value: an integer, or for SQL_CURRENT_QUALIFIER a pointer to null-terminated text.
SQLRETURN set_connection_option(my_connection& conn, const char* entry, text_form form,
                                SQLUSMALLINT option, SQLULEN value);
// value: a buffer of 256 bytes for SQL_CURRENT_QUALIFIER, of the option's size otherwise.
SQLRETURN get_connection_option(my_connection& conn, const char* entry, text_form form,
                                SQLUSMALLINT option, SQLPOINTER value);
