// The shared workers behind the connection attribute entry points and the ODBC 2 connection
// options. Autocommit and isolation changes reach the server through transactions.h.
#pragma once

#include "attributes.h"
#include "odbc.h"

SQLRETURN set_connect_attr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER string_length, text_form form);
SQLRETURN get_connect_attr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER buffer_length, SQLINTEGER* string_length, text_form form);
// value: an integer, or for SQL_CURRENT_QUALIFIER a pointer to null-terminated text.
SQLRETURN set_connect_option(SQLHDBC handle, SQLUSMALLINT option, SQLULEN value,
                             text_form form);
// value: a buffer of 256 bytes for SQL_CURRENT_QUALIFIER, of the option's size otherwise.
SQLRETURN get_connect_option(SQLHDBC handle, SQLUSMALLINT option, SQLPOINTER value,
                             text_form form);
