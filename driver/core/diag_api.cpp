/*
 * Implements SQLGetDiagRec(W), SQLGetDiagField(W) and SQLError(W) over the records diag.cpp keeps
 * on each handle. Each entry point checks the handle, traces the call, takes the handle's locks
 * and turns any exception into SQL_ERROR. Text leaves through the copy_out.h writers: as narrow
 * bytes in the connection's encoding, or as the application's wide units when a wide entry point
 * is used and wide_buffers_hold_units allows it. SQLError differs from the other two: it does not
 * take a record number but walks the records itself, using each handle's error_cursor across
 * statement, connection and environment in that order.
 */
#include "diag_api.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "copy_out.h"
#include "diag.h"
#include "entry.h"
#include "handle_registry.h"
#include "handles.h"
#include "trace.h"

namespace {

// The live handle of the kind `handle_type` names; null for any other.
handle_header* named_handle(SQLSMALLINT handle_type, SQLHANDLE h) {
  // A handle type with no tag gets null, and so SQL_INVALID_HANDLE, without the handle itself
  // being looked at.
  const std::int32_t tag = tag_of_handle_type(handle_type);
  return tag != 0 ? lookup_handle(h, tag) : nullptr;
}

narrow_encoding encoding_of(const my_connection* conn) {
  // The encoding only decides where a cut may fall: on a UTF-8 connection a truncated message
  // never ends inside a multi-byte sequence.
  return narrow_text_is_utf8(conn) ? narrow_encoding::utf8 : narrow_encoding::latin1;
}

void put_sqlstate_narrow(void* out, const my_string& state, const my_connection* conn) {
  if (out == nullptr) return;
  std::string text = my_string_to_cstr_enc(&state, conn);
  // Exactly five bytes and a terminator are written whatever the state's length (short states
  // space-padded, long ones cut), so the caller's buffer must hold six bytes.
  text.resize(5, ' ');
  std::memcpy(out, text.data(), 5);
  static_cast<char*>(out)[5] = '\0';
}

void put_sqlstate_wide(void* out, const my_string& state) {
  if (out == nullptr) return;
  // As in the narrow case: five units, padded, with the terminator pushed into the string so the
  // conversion writes six application wide characters.
  std::u16string five(state.units.substr(0, 5));
  five.resize(5, u' ');
  five.push_back(0);
  utf16_to_app_wide(out, five);
}

SQLRETURN deliver_narrow(const diag_record& rec, const my_connection* conn, void* sqlstate,
                         SQLINTEGER* native, void* message, SQLSMALLINT buffer_length,
                         SQLSMALLINT* text_length) {
  if (native != nullptr) *native = rec.native;
  put_sqlstate_narrow(sqlstate, rec.sqlstate, conn);
  std::string text = my_string_to_cstr_enc(&rec.message, conn);
  // The reported length is the whole encoded message in bytes, not what was written, so after
  // SQL_SUCCESS_WITH_INFO the application can size a new buffer from it.
  bool cut = copy_out_narrow(message, buffer_length, text, encoding_of(conn));
  store_length(text_length, static_cast<std::int64_t>(text.size()));
  return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN deliver_units(const diag_record& rec, void* sqlstate, SQLINTEGER* native,
                        void* message, SQLSMALLINT buffer_length, SQLSMALLINT* text_length) {
  if (native != nullptr) *native = rec.native;
  put_sqlstate_wide(sqlstate, rec.sqlstate);
  // Here buffer_length counts application wide characters, not bytes, and the reported length is
  // in characters as well.
  bool cut = copy_out_wide(message, buffer_length, rec.message.units);
  store_length(text_length, static_cast<std::int64_t>(app_wide_length(rec.message.units)));
  return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

const char* name_of(bool wide, const char* narrow_name, const char* wide_name) {
  return wide ? wide_name : narrow_name;
}

}  // namespace

SQLRETURN get_diag_rec(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT rec_number,
                       void* sqlstate, SQLINTEGER* native, void* message_text,
                       SQLSMALLINT buffer_length, SQLSMALLINT* text_length, bool wide) {
  handle_header* h = named_handle(handle_type, handle);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  trace(h, LOG_ENTRY,
        wide ? "SQLGetDiagRecW: handle_type=%d, handle=%p, rec_number=%d, sqlstate=%p, "
               "native=%p, message_text=%p, buffer_length=%d, text_length_ptr=%p"
             : "SQLGetDiagRec: handle_type=%d, handle=%p, rec_number=%d, sqlstate=%p, "
               "native=%p, message_text=%p, buffer_length=%d, text_length_ptr=%p",
        static_cast<int>(handle_type), handle, static_cast<int>(rec_number), sqlstate,
        static_cast<void*>(native), message_text, static_cast<int>(buffer_length),
        static_cast<void*>(text_length));
  // The diagnostic functions post nothing about themselves: bad arguments only make them fail.
  SQLRETURN rc = rec_number <= 0 || buffer_length < 0 ? SQL_ERROR : SQL_NO_DATA;
  // rc starts as SQL_ERROR for a record number below 1 or a negative buffer length, which skips
  // the lookup, and otherwise as SQL_NO_DATA, which stays when the number is past the last record:
  // rec_number 3 on a handle holding two records returns SQL_NO_DATA.
  try {
    // The locks stay held until the record has been copied out, so rec cannot be moved by another
    // thread posting or clearing records meanwhile.
    handle_locks held = lock_handle(*h);
    const diag_record* rec = rc == SQL_ERROR ? nullptr : get_msg_record(h, rec_number);
    if (rec != nullptr) {
      const my_connection* conn = extract_connection(h);
      // The wide entry point also takes the narrow path when the connection's wide buffers do not
      // hold units.
      rc = wide && wide_buffers_hold_units(conn)
               ? deliver_units(*rec, sqlstate, native, message_text, buffer_length, text_length)
               : deliver_narrow(*rec, conn, sqlstate, native, message_text, buffer_length,
                                text_length);
    }
  } catch (...) {
    rc = SQL_ERROR;
  }
  trace(h, LOG_EXIT, name_of(wide, "SQLGetDiagRec: return value=%r", "SQLGetDiagRecW: return value=%r"),
        static_cast<int>(rc));
  return rc;
}

namespace {

// Delivers a string answer of SQLGetDiagField(W).
SQLRETURN deliver_field_string(const my_string& text, const my_connection* conn, bool wide,
                               SQLPOINTER info, SQLSMALLINT buffer_length,
                               SQLSMALLINT* string_length) {
  // Only string fields reject a negative length; number fields ignore buffer_length.
  if (buffer_length < 0) return SQL_ERROR;
  if (wide && wide_buffers_hold_units(conn)) {
    // In this call buffer_length is in bytes: with 2-byte units, 11 bytes give a capacity of 5
    // units (4 characters and the terminator), and a 10-character message reports 20 in
    // string_length.
    const int unit = app_wide_size();
    store_length(string_length, unit * static_cast<std::int64_t>(app_wide_length(text.units)));
    bool cut = copy_out_wide(info, buffer_length / unit, text.units);
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  }
  std::string bytes = my_string_to_cstr_enc(&text, conn);
  store_length(string_length, static_cast<std::int64_t>(bytes.size()));
  bool cut = copy_out_narrow(info, buffer_length, bytes, encoding_of(conn));
  return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

template <class T>
SQLRETURN deliver_number(T value, SQLPOINTER info, SQLSMALLINT* string_length) {
  // The value is copied as raw bytes of T's width, so the buffer must hold sizeof(T);
  // string_length receives that width.
  if (info != nullptr) std::memcpy(info, &value, sizeof value);
  store_length(string_length, static_cast<std::int64_t>(sizeof value));
  return SQL_SUCCESS;
}

SQLRETURN diag_field(handle_header* h, SQLSMALLINT rec_number, SQLSMALLINT id, SQLPOINTER info,
                     SQLSMALLINT buffer_length, SQLSMALLINT* string_length, bool wide) {
  const my_connection* conn = extract_connection(h);
  const bool is_stmt = h->type == MY_STATEMENT_HANDLE;
  auto as_string = [&](const my_string& s) {
    return deliver_field_string(s, conn, wide, info, buffer_length, string_length);
  };
  // Header fields are answered before rec_number is checked, so any record number works for them;
  // the four statement-only fields fail on other handle types and give fixed answers (row count
  // -1, empty function name, code 0, cursor row count 0).
  switch (id) {  // header fields
    case SQL_DIAG_NUMBER:
      return deliver_number<SQLINTEGER>(get_msg_count(h), info, string_length);
    case SQL_DIAG_ROW_COUNT:
      if (!is_stmt) return SQL_ERROR;
      return deliver_number<SQLLEN>(-1, info, string_length);
    case SQL_DIAG_DYNAMIC_FUNCTION:
      if (!is_stmt) return SQL_ERROR;
      return as_string(my_string());
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
      if (!is_stmt) return SQL_ERROR;
      return deliver_number<SQLINTEGER>(0, info, string_length);
    case SQL_DIAG_CURSOR_ROW_COUNT:
      if (!is_stmt) return SQL_ERROR;
      return deliver_number<SQLLEN>(0, info, string_length);
    default:
      break;
  }
  // Record fields need a number of at least 1; a number past the last record gives SQL_NO_DATA
  // rather than SQL_ERROR.
  if (rec_number <= 0) return SQL_ERROR;
  const diag_record* rec = get_msg_record(h, rec_number);
  if (rec == nullptr) return SQL_NO_DATA;
  switch (id) {
    case SQL_DIAG_SQLSTATE:
      return as_string(rec->sqlstate);
    case SQL_DIAG_NATIVE:
      return deliver_number<SQLINTEGER>(rec->native, info, string_length);
    case SQL_DIAG_MESSAGE_TEXT:
      return as_string(rec->message);
    case SQL_DIAG_CLASS_ORIGIN:
      return as_string(my_string(utf8_to_utf16(class_origin(rec->sqlstate))));
    case SQL_DIAG_SUBCLASS_ORIGIN:
      return as_string(my_string(utf8_to_utf16(subclass_origin(rec->sqlstate))));
    case SQL_DIAG_CONNECTION_NAME: {
      // The name is made from the connection object's address, so it stays the same for that
      // connection; an environment handle, or a handle with no connection, fails.
      if (h->type == MY_ENVIRONMENT_HANDLE || conn == nullptr) return SQL_ERROR;
      char name[64];
      std::snprintf(name, sizeof name, "NetConn: %p", static_cast<const void*>(conn));
      return as_string(my_string(utf8_to_utf16(name)));
    }
    case SQL_DIAG_SERVER_NAME:
      // With no DSN setting the server name is an empty string.
      return as_string(conn != nullptr && conn->settings.dsn ? *conn->settings.dsn : my_string());
    case SQL_DIAG_ROW_NUMBER:
      return deliver_number<SQLLEN>(rec->row_number, info, string_length);
    // The record's 64-bit column number is narrowed to SQLINTEGER; the -1 that post_c_error stores
    // passes through unchanged.
    case SQL_DIAG_COLUMN_NUMBER:
      return deliver_number<SQLINTEGER>(static_cast<SQLINTEGER>(rec->column_number), info,
                                        string_length);
    default:
      return SQL_ERROR;
  }
}

}  // namespace

SQLRETURN get_diag_field(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT rec_number,
                         SQLSMALLINT diag_identifier, SQLPOINTER diag_info,
                         SQLSMALLINT buffer_length, SQLSMALLINT* string_length, bool wide) {
  handle_header* h = named_handle(handle_type, handle);
  if (h == nullptr) return SQL_INVALID_HANDLE;
  trace(h, LOG_ENTRY,
        wide ? "SQLGetDiagFieldW: handle_type=%d, handle=%p, rec_number=%d, diag_identifier=%d, "
               "diag_info_ptr=%p, buffer_length=%d, string_length_ptr=%p"
             : "SQLGetDiagField: handle_type=%d, handle=%p, rec_number=%d, diag_identifier=%d, "
               "diag_info_ptr=%p, buffer_length=%d, string_length_ptr=%p",
        static_cast<int>(handle_type), handle, static_cast<int>(rec_number),
        static_cast<int>(diag_identifier), diag_info, static_cast<int>(buffer_length),
        static_cast<void*>(string_length));
  // rc stays SQL_ERROR if taking the locks throws before diag_field runs.
  SQLRETURN rc = SQL_ERROR;
  try {
    handle_locks held = lock_handle(*h);
    rc = diag_field(h, rec_number, diag_identifier, diag_info, buffer_length, string_length,
                    wide);
  } catch (...) {
    rc = SQL_ERROR;
  }
  trace(h, LOG_EXIT,
        name_of(wide, "SQLGetDiagField: return value=%r", "SQLGetDiagFieldW: return value=%r"),
        static_cast<int>(rc));
  return rc;
}

namespace {

enum class walk_result { delivered, none };

// One step of the SQLError walk on one handle: returns the next record not yet returned.
template <class T>
walk_result error_step(T* h, const my_connection* conn, bool units, void* sqlstate,
                       SQLINTEGER* native, void* message, SQLSMALLINT buffer_length,
                       SQLSMALLINT* text_length, SQLRETURN* rc) {
  // A template so that a statement, a connection or an environment can each be walked; each
  // carries its own errors and error_cursor.
  handle_locks held = lock_record(*h);
  // The cursor is advanced before the lookup and stepped back when nothing is there, so it never
  // passes the record count: with two records it goes 2 to 3, finds nothing, and returns to 2, and
  // each later call returns none until clear_errors resets it.
  ++h->error_cursor;
  const diag_record* rec = get_msg_record(h, h->error_cursor);
  if (rec == nullptr) {
    --h->error_cursor;
    return walk_result::none;
  }
  *rc = units ? deliver_units(*rec, sqlstate, native, message, buffer_length, text_length)
              : deliver_narrow(*rec, conn, sqlstate, native, message, buffer_length,
                               text_length);
  return walk_result::delivered;
}

}  // namespace

SQLRETURN sql_error(SQLHENV env_handle, SQLHDBC dbc_handle, SQLHSTMT stmt_handle, void* sqlstate,
                    SQLINTEGER* native, void* message_text, SQLSMALLINT buffer_length,
                    SQLSMALLINT* text_length, bool wide) {
  auto* stmt = checked_handle<my_statement>(stmt_handle, MY_STATEMENT_HANDLE);
  auto* conn = checked_handle<my_connection>(dbc_handle, MY_CONNECTION_HANDLE);
  auto* env = checked_handle<my_environment>(env_handle, MY_ENVIRONMENT_HANDLE);
  // A handle that is given but fails its type check makes the call invalid even when another
  // handle is good; all three null is invalid too.
  if ((stmt_handle != nullptr && stmt == nullptr) || (dbc_handle != nullptr && conn == nullptr) ||
      (env_handle != nullptr && env == nullptr))
    return SQL_INVALID_HANDLE;
  if (stmt == nullptr && conn == nullptr && env == nullptr) return SQL_INVALID_HANDLE;
  const char* prefix = wide ? "SQLErrorW" : "SQLError";
  SQLRETURN rc = SQL_NO_DATA;
  try {
    // Each call returns one record from the first handle, in the order statement, connection,
    // environment, that still has one not returned, so the connection's records come out only
    // after all of the statement's.
    if (stmt != nullptr) {
      trace(stmt, LOG_ENTRY,
            "%s: StatementHandle=%p, Sqlstate=%p, NativeError=%p, MessageText=%p, "
            "BufferLength=%d, TextLength=%p",
            prefix, stmt_handle, sqlstate, static_cast<void*>(native), message_text,
            static_cast<int>(buffer_length), static_cast<void*>(text_length));
      // Whether the statement's records go out as wide units is decided by the statement's
      // connection.
      bool units = wide && wide_buffers_hold_units(stmt->connection);
      if (error_step(stmt, stmt->connection, units, sqlstate, native, message_text,
                     buffer_length, text_length, &rc) == walk_result::delivered) {
        trace(stmt, LOG_EXIT, "%s: return value=%r", prefix, static_cast<int>(rc));
        return rc;
      }
    }
    if (conn != nullptr) {
      trace(conn, LOG_ENTRY,
            "%s: ConnectionHandle=%p, Sqlstate=%p, NativeError=%p, MessageText=%p, "
            "BufferLength=%d, TextLength = %d",
            prefix, dbc_handle, sqlstate, static_cast<void*>(native), message_text,
            static_cast<int>(buffer_length),
            conn->log_flags != 0 && text_length != nullptr ? *text_length : 0);
      bool units = wide && wide_buffers_hold_units(conn);
      if (error_step(conn, conn, units, sqlstate, native, message_text, buffer_length,
                     text_length, &rc) == walk_result::delivered) {
        trace(conn, LOG_EXIT, "%s: return value=%r", prefix, static_cast<int>(rc));
        return rc;
      }
    }
    if (env != nullptr) {
      // An environment has no connection: its texts are narrowed to Latin-1 (or units).
      if (error_step(env, nullptr, wide, sqlstate, native, message_text, buffer_length,
                     text_length, &rc) == walk_result::delivered)
        return rc;
    }
  } catch (...) {
    // An exception ends the call with SQL_ERROR before any exit trace is written.
    return SQL_ERROR;
  }
  // Reached when every given handle has returned all its records.
  return SQL_NO_DATA;
}
