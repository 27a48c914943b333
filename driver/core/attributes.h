// The shared workers behind the environment and statement attribute entry points, the ODBC 2
// statement options, SQLSetScrollOptions and the cursor-name functions.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "copy_out.h"
#include "entry.h"
#include "handles.h"
#include "my_string.h"
#include "odbc.h"
#include "trace.h"

// Which form of an entry point is running: it decides how text arguments and answers are
// encoded and which name the log lines carry.
enum class text_form { narrow, wide };

inline const char* name_for_form(text_form form, const char* narrow_name, const char* wide_name) {
  return form == text_form::wide ? wide_name : narrow_name;
}

// --- environment ----------------------------------------------------------------------------
SQLRETURN set_env_attr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value,
                       SQLINTEGER string_length);
SQLRETURN get_env_attr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value,
                       SQLINTEGER buffer_length, SQLINTEGER* string_length);

// --- statement ------------------------------------------------------------------------------
SQLRETURN set_stmt_attr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                        SQLINTEGER string_length, text_form form);
SQLRETURN get_stmt_attr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                        SQLINTEGER buffer_length, SQLINTEGER* string_length, text_form form);
SQLRETURN set_stmt_option(SQLHSTMT handle, SQLUSMALLINT option, SQLULEN value);
SQLRETURN get_stmt_option(SQLHSTMT handle, SQLUSMALLINT option, SQLPOINTER value);
SQLRETURN set_scroll_options(SQLHSTMT handle, SQLUSMALLINT concurrency, SQLLEN keyset,
                             SQLUSMALLINT rowset);
// The largest rowset the driver fetches, operates on or adds at once. A larger size asked for
// (SQL_ATTR_ROW_ARRAY_SIZE, SQL_ROWSET_SIZE) is taken as this one, with 01S02.
inline constexpr SQLULEN max_rowset_size = 1'000'000;

// Whether a statement attribute (or ODBC 2 option, or a connection's default of one) can take
// `value` at all: those with a fixed set of values take only those, a rowset size is never 0.
// A value outside is refused (HY024) rather than taken as a similar one (01S02).
bool stmt_attribute_value_valid(SQLINTEGER attribute, SQLULEN value);

// --- cursor names ---------------------------------------------------------------------------
// name: SQLCHAR* or SQLWCHAR* text by form; length in bytes or units, or SQL_NTS.
SQLRETURN set_cursor_name(SQLHSTMT handle, const void* name, SQLSMALLINT length, text_form form);
// buffer_length and *name_length in bytes (narrow) or units (wide).
SQLRETURN get_cursor_name(SQLHSTMT handle, void* buffer, SQLSMALLINT buffer_length,
                          SQLSMALLINT* name_length, text_form form);

// --- helpers shared with the connection attributes ------------------------------------------

// Writes a numeric answer of exactly sizeof(T) bytes (when the application gave a buffer) and
// reports that size.
template <class T, class L>
SQLRETURN answer_number(T number, SQLPOINTER value, L* string_length) {
  if (value != nullptr) std::memcpy(value, &number, sizeof number);
  store_length(string_length, static_cast<std::int64_t>(sizeof number));
  return SQL_SUCCESS;
}

// The integer an attribute value pointer carries.
inline SQLULEN value_of(SQLPOINTER value) { return reinterpret_cast<SQLULEN>(value); }

// Runs the work of an entry point that has already logged its arguments, and logs its return
// code, also when the work failed with an exception.
template <class H, class F>
SQLRETURN traced_body(H& h, const char* entry_name, F&& body) {
  SQLRETURN rc = run_guarded(&h, std::forward<F>(body));
  trace(&h, LOG_EXIT, "%s: return value=%d", entry_name, static_cast<int>(rc));
  return rc;
}

// How narrow text handed to the application may be cut: between UTF-8 sequences when the
// narrow character set is UTF-8, else between bytes.
inline narrow_encoding narrow_encoding_of(const my_connection& conn) {
  return narrow_text_is_utf8(&conn) ? narrow_encoding::utf8 : narrow_encoding::latin1;
}

