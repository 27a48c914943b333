// The workers of the results entry points: column description, fetch and bound columns,
// SQLGetData. (The descriptor entry points have theirs in descriptor_api.)
#pragma once

#include "attributes.h"
#include "odbc.h"

SQLRETURN num_result_cols(SQLHSTMT handle, SQLSMALLINT* column_count);
// name: SQLCHAR* or SQLWCHAR* by form; buffer_length and *name_length in bytes or units.
SQLRETURN describe_col(SQLHSTMT handle, SQLUSMALLINT column, void* name, SQLSMALLINT buffer_length,
                       SQLSMALLINT* name_length, SQLSMALLINT* data_type, SQLULEN* column_size,
                       SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable, text_form form);
// odbc2: the SQLColAttributes answers. buffer_length and *string_length in bytes.
SQLRETURN col_attribute(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field,
                        SQLPOINTER character_attribute, SQLSMALLINT buffer_length,
                        SQLSMALLINT* string_length, SQLLEN* numeric_attribute, text_form form,
                        bool odbc2);

SQLRETURN fetch_entry(SQLHSTMT handle);
SQLRETURN fetch_scroll_entry(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN offset);
SQLRETURN extended_fetch_entry(SQLHSTMT handle, SQLUSMALLINT fetch_type, SQLLEN irow, SQLULEN* pcrow,
                               SQLUSMALLINT* row_status);
SQLRETURN bind_col_entry(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT target_type, SQLPOINTER value,
                         SQLLEN buffer_length, SQLLEN* indicator);

SQLRETURN get_data_entry(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT target_type,
                         SQLPOINTER target, SQLLEN buffer_length, SQLLEN* indicator);
