// SQLGetInfo, SQLGetInfoW and SQLGetFunctions: what the driver and the server it is connected
// to offer.
#pragma once

#include <string>
#include <string_view>

#include "attributes.h"
#include "odbc.h"

// SQLGetInfo and SQLGetInfoW. buffer_length and *string_length count bytes in both forms. An
// information type the driver does not know is refused with HY096.
SQLRETURN get_info_entry(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buffer_length,
                         SQLSMALLINT* string_length, text_form form);

// SQLGetFunctions: one function, or the ODBC 2 array of 100 flags, or the ODBC 3 bitmap of
// SQL_API_ODBC3_ALL_FUNCTIONS_SIZE words.
SQLRETURN get_functions_entry(SQLHDBC handle, SQLUSMALLINT function, SQLUSMALLINT* supported);

// A server version (the server's server_version parameter, "15.4" or "9.6.24" followed by
// anything) in ODBC's "##.##.####" form: major, minor and release numbers. When the server's
// text says more than those numbers, it follows after a space. "" for "".
std::string odbc_dbms_version(std::string_view server_version);
