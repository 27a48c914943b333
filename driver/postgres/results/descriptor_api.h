// The workers behind the descriptor entry points (SQLGetDescField, SQLGetDescRec,
// SQLSetDescField, SQLSetDescRec and SQLCopyDesc, ANSI and wide forms).
#pragma once

#include "attributes.h"
#include "odbc.h"

// buffer_length and *string_length in bytes, for both forms.
SQLRETURN get_desc_field(SQLHDESC handle, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                         SQLINTEGER buffer_length, SQLINTEGER* string_length, text_form form);
// name: SQLCHAR* or SQLWCHAR* by form; buffer_length and *string_length in characters.
SQLRETURN get_desc_rec(SQLHDESC handle, SQLSMALLINT rec, void* name, SQLSMALLINT buffer_length,
                       SQLSMALLINT* string_length, SQLSMALLINT* type, SQLSMALLINT* sub_type,
                       SQLLEN* length, SQLSMALLINT* precision, SQLSMALLINT* scale,
                       SQLSMALLINT* nullable, text_form form);
// A text value is narrow or wide by form; buffer_length in bytes or SQL_NTS.
SQLRETURN set_desc_field(SQLHDESC handle, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                         SQLINTEGER buffer_length, text_form form);
SQLRETURN set_desc_rec(SQLHDESC handle, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT sub_type,
                       SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                       SQLLEN* string_length, SQLLEN* indicator);
SQLRETURN copy_desc(SQLHDESC source, SQLHDESC target);
