/*
 * Runs the session entry points, each inside with_handle under the connection's entry lock. Each
 * traces its arguments on entry, with passwords masked, checks lengths, does its work and traces
 * its return value. SQLConnect and SQLDriverConnect turn application text into driver strings and
 * read settings from it, reading a second time if the settings switch the character set. They
 * require a server or socket path, call my_connect, and on success run run_post_connect_steps and
 * derive the client character set. Disconnect refuses while manual-commit work is open. The
 * transaction, attribute and option entries hand off to shared workers, and SQLNativeSql rewrites
 * escape clauses and copies the text out, flagging truncation with 01004.
 */
#include "session_api.h"

#include <mutex>
#include <new>
#include <string>

#include "charset.h"
#include "conn_settings.h"
#include "sql_escapes.h"
#include "handle_registry.h"
#include "transactions.h"
#include "connection_attributes.h"
#include "copy_out.h"
#include "diag.h"
#include "entry.h"
#include "log.h"
#include "postgres_logon.h"
#include "protocol_state.h"
#include "trace.h"

namespace {

// Application text as a driver string under the connection's encoding settings as they stand.
my_string_ptr convert(const void* text, SQLSMALLINT length, const my_connection& conn, bool wide) {
  // A null argument stays null rather than becoming an empty string, so later steps can tell an
  // omitted text from an empty one. A null result from the string creators is raised as
  // std::bad_alloc instead of being returned.
  if (text == nullptr) return nullptr;
  my_string_ptr s = wide ? my_create_string_from_sstr(static_cast<const SQLWCHAR*>(text), length, &conn)
                         : my_create_string_from_astr(static_cast<const SQLCHAR*>(text), length, &conn);
  if (s == nullptr) throw std::bad_alloc();
  return s;
}

// Runs a settings reader, `read`, on the application's text that `convert` made, both in the
// connection's narrow character set as it stands (odbc.ini values are read in it too). When
// the settings read name another set (character_set_client, ConvToUtf), the text is converted
// again and the settings read once more, in that set.
template <class C, class R>
int read_settings(my_connection& conn, C&& convert_text, R&& read) {
  // The set is captured before the first read so a change made by the settings can be detected. If
  // the first read fails (negative), it returns at once and nothing is read again.
  const std::string before = narrow_character_set(&conn);
  int result = read();
  if (result < 0) return result;
  const std::string after = narrow_character_set(&conn);
  if (after == before) return result;
  trace(&conn, LOG_DETAIL, "settings read again in character set '%s'", after.c_str());
  // The text is converted again before the second read so that read sees the arguments in the new
  // set. The second read's result, success or failure, is what the caller gets.
  convert_text();
  return read();
}

// Either a server or a socket path is enough. A null string and a string of zero units both count
// as not given.
bool server_known(const my_connection& conn) {
  const auto given = [](const my_string_ptr& s) { return s != nullptr && !s->units.empty(); };
  return given(conn.settings.server) || given(conn.settings.socket_path);
}

// A length argument of a text: SQL_NTS or a count of at least 0.
bool length_valid(SQLSMALLINT length) { return length >= 0 || length == SQL_NTS; }

// Maps my_connect's result: negative gives SQL_ERROR, 0 gives SQL_SUCCESS, and any positive value
// gives SQL_SUCCESS_WITH_INFO.
SQLRETURN connect_result(int r) {
  if (r < 0) return SQL_ERROR;
  return r == 0 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

// A password argument as log lines show it: its mask, in the argument's own form.
struct masked_argument {
  std::string narrow;
  std::u16string wide;
  bool present = false;
  int length = SQL_NTS;

  // Only the password's unit count reaches mask_password, through a string of that many spaces, so
  // the secret itself is never logged. For example, a 5-unit password becomes mask_password of
  // five spaces. With SQL_NTS the length stays SQL_NTS; otherwise it is the mask's size, not the
  // caller's count. A null password keeps the caller's length so the log still shows it.
  masked_argument(const my_string* value, SQLSMALLINT given_length) {
    if (value == nullptr) {
      length = given_length;
      return;
    }
    present = true;
    narrow = mask_password(std::string(value->units.size(), ' '));
    // Each narrow mask character is widened one-to-one into char16_t for the wide log form.
    wide.assign(narrow.begin(), narrow.end());
    length = given_length == SQL_NTS ? SQL_NTS : static_cast<int>(narrow.size());
  }
  const char* narrow_text() const { return present ? narrow.c_str() : nullptr; }
  const SQLWCHAR* wide_text() const {
    return present ? reinterpret_cast<const SQLWCHAR*>(wide.c_str()) : nullptr;
  }
};

void log_client_character_set(const my_connection& conn) {
  trace(&conn, LOG_DETAIL, "client character set encoding:%S", conn.settings.character_set_client.get());
}

// Hands a text to an application buffer of the narrow or wide form (lengths in bytes or
// units, as the form counts them). Returns true when it was cut.
template <class Length>
bool deliver_text(my_connection& conn, const my_string* text, void* out, SQLLEN buffer_length,
                  Length* out_length, bool wide) {
  // When the wide buffer counts units, the unit length goes straight to the caller and the units
  // are copied without going through bytes. Otherwise wide output is sent as UTF-8 with a byte
  // length, and narrow output uses the connection's encoding with a length from my_char_length.
  if (wide && wide_buffers_hold_units(&conn)) {
    store_length(out_length, static_cast<std::int64_t>(app_wide_length(text->units)));
    return out != nullptr && !text->units.empty() && copy_out_wide(out, buffer_length, text->units);
  }
  std::string bytes;
  narrow_encoding encoding = narrow_encoding::latin1;
  if (wide) {
    bytes = my_string_to_utf8(text);
    encoding = narrow_encoding::utf8;
    store_length(out_length, static_cast<std::int64_t>(bytes.size()));
  } else {
    bytes = my_string_to_cstr_enc(text, &conn);
    if (narrow_text_is_utf8(&conn)) encoding = narrow_encoding::utf8;
    store_length(out_length, static_cast<std::int64_t>(my_char_length(text, &conn)));
  }
  // A null buffer or empty text still stores the length but copies nothing and reports no
  // truncation.
  return out != nullptr && !bytes.empty() && copy_out_narrow(out, buffer_length, bytes, encoding);
}

// Hands the output connection string to the application. Returns true when it was cut.
bool deliver_output(my_connection& conn, void* out, SQLSMALLINT buffer_length,
                    SQLSMALLINT* out_length, bool wide) {
  // The string is built from the settings as they now stand, after the connect. Only the log sees
  // the masked copy; the application receives the full string.
  my_string_ptr text = my_create_output_connection_string(&conn);
  if (text == nullptr) throw std::bad_alloc();
  const my_string masked(mask_connection_string(text->units));
  trace(&conn, LOG_CONTINUATION, "SQLDriverConnect: Output string '%S'", &masked);
  return deliver_text(conn, text.get(), out, buffer_length, out_length, wide);
}

}  // namespace

SQLRETURN connect_entry(SQLHDBC handle, const void* server_name, SQLSMALLINT server_length,
                        const void* user_name, SQLSMALLINT user_length, const void* authentication,
                        SQLSMALLINT authentication_length, bool wide) {
  // The conversion is kept as a lambda so read_settings can run it again if the settings change
  // the character set.
  return with_handle<my_connection>(handle, entry_lock::take, [&](my_connection& conn) {
    const char* name = wide ? "SQLConnectW" : "SQLConnect";
    my_string_ptr dsn, user, password;
    const auto convert_arguments = [&] {
      dsn = convert(server_name, server_length, conn, wide);
      user = convert(user_name, user_length, conn, wide);
      password = convert(authentication, authentication_length, conn, wide);
    };
    convert_arguments();
    // The mask is taken from the first conversion and is not rebuilt if read_settings converts
    // again; only its length matters.
    const masked_argument shown(password.get(), authentication_length);
    if (wide)
      trace(&conn, LOG_ENTRY,
            "SQLConnectW: input_handle=%p, server_name = %Q, user_name = %Q, authentication = %Q",
            handle, static_cast<const SQLWCHAR*>(server_name), static_cast<int>(server_length),
            static_cast<const SQLWCHAR*>(user_name), static_cast<int>(user_length),
            shown.wide_text(), shown.length);
    else
      trace(&conn, LOG_ENTRY,
            "SQLConnect: input_handle=%p, server_name = %q, user_name = %q, authentication = %q",
            handle, static_cast<const char*>(server_name), static_cast<int>(server_length),
            static_cast<const char*>(user_name), static_cast<int>(user_length),
            shown.narrow_text(), shown.length);

    SQLRETURN rc = SQL_ERROR;
    bool attempted = false;
    // Bad lengths are rejected before any settings are read. attempted stays false, so no client
    // character set is derived.
    if (!length_valid(server_length) || !length_valid(user_length) ||
        !length_valid(authentication_length)) {
      post_c_error(&conn, "HY090", 0, nullptr);
      rc = SQL_ERROR;
    } else if (read_settings(conn, convert_arguments, [&] {
                 return read_connect_settings(&conn, dsn.get(), user.get(), password.get());
               }) < 0) {
      rc = SQL_ERROR;
    } else if (!server_known(conn)) {
      post_c_error(&conn, "HY000", 0, "server name not specified");
      rc = SQL_ERROR;
    } else {
      rc = connect_result(my_connect(&conn));
      attempted = true;
    }
    // Post-connect steps run only after a successful connect and may downgrade rc.
    if (SQL_SUCCEEDED(rc)) rc = run_post_connect_steps(&conn, rc, name);
    // The client character set is derived even when the connect failed.
    if (attempted) {
      // attempted is true only when my_connect ran, whatever it returned. Failures in validation
      // or settings reading skip this step.
      client_character_set_step(&conn);
      log_client_character_set(conn);
    }
    trace(&conn, LOG_EXIT, "%s: return value=%r", name, static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN driver_connect_entry(SQLHDBC handle, SQLHWND window, const void* in_string,
                               SQLSMALLINT in_length, void* out_string, SQLSMALLINT buffer_length,
                               SQLSMALLINT* out_length, SQLUSMALLINT completion, bool wide) {
  return with_handle<my_connection>(handle, entry_lock::take, [&](my_connection& conn) {
    const char* name = wide ? "SQLDriverConnectW" : "SQLDriverConnect";
    // Settings and session state left by an earlier connect are released before the new string is
    // parsed, so no old keyword carries over.
    my_setup_for_next_connection(&conn);
    my_string_ptr in = convert(in_string, in_length, conn, wide);

    // The input as log lines show it: the password masked.
    const std::u16string masked = in != nullptr ? mask_connection_string(in->units) : u"";
    // A counted length is logged as the masked text's length, because masking can change the
    // length. SQL_NTS is logged as it is.
    const int shown_length = in_length == SQL_NTS ? SQL_NTS : static_cast<int>(masked.size());
    if (wide) {
      trace(&conn, LOG_ENTRY,
            "SQLDriverConnectW: input_handle=%p, hwnd=%p, con_str_in=%Q, con_str_out=%p, "
            "conn_str_out_max=%d, ptr_conn_str_out=%p, driver_completion=%d",
            handle, static_cast<void*>(window),
            in != nullptr ? reinterpret_cast<const SQLWCHAR*>(masked.c_str()) : nullptr,
            in != nullptr ? shown_length : static_cast<int>(in_length), out_string,
            static_cast<int>(buffer_length), static_cast<void*>(out_length),
            static_cast<int>(completion));
    } else {
      // The narrow log form turns the masked units into the connection's narrow encoding, and a
      // counted length becomes that byte count.
      const my_string masked_string(masked);
      const std::string bytes = my_string_to_cstr_enc(&masked_string, &conn);
      trace(&conn, LOG_ENTRY,
            "SQLDriverConnect: input_handle=%p, hwnd=%p, con_str_in=%q, con_str_out=%p, "
            "conn_str_out_max=%d, ptr_conn_str_out=%p, driver_completion=%d",
            handle, static_cast<void*>(window), in != nullptr ? bytes.c_str() : nullptr,
            in != nullptr && in_length != SQL_NTS ? static_cast<int>(bytes.size())
                                                  : static_cast<int>(in_length),
            out_string, static_cast<int>(buffer_length), static_cast<void*>(out_length),
            static_cast<int>(completion));
    }

    SQLRETURN rc = SQL_ERROR;
    // A negative buffer_length is rejected even when out_string is null.
    if (!length_valid(in_length) || buffer_length < 0) {
      post_c_error(&conn, "HY090", 0, nullptr);
      rc = SQL_ERROR;
    } else if (read_settings(
                   conn, [&] { in = convert(in_string, in_length, conn, wide); },
                   [&] { return read_driver_connect_settings(&conn, in.get()); }) < 0) {
      rc = SQL_ERROR;
    } else if (server_known(conn)) {
      rc = connect_result(my_connect(&conn));
      trace(&conn, LOG_CONTINUATION, "SQLDriverConnect: my_connect returns %r", static_cast<int>(rc));
    } else if (completion != SQL_DRIVER_NOPROMPT) {
      post_c_error(&conn, "IM008", wide ? 78 : 88, "GUI interface not suported");
      rc = SQL_ERROR;
    } else {
      post_c_error(&conn, "HY000", wide ? 64 : 73, "server name not specified");
      rc = SQL_ERROR;
    }

    if (SQL_SUCCEEDED(rc)) {
      // The output string goes out before the post-connect steps. A cut string posts 01004 and
      // SUCCESS_WITH_INFO, and the steps may downgrade that further. Unlike SQLConnect, the client
      // character set is derived only when the final result succeeded.
      if (deliver_output(conn, out_string, buffer_length, out_length, wide)) {
        post_c_error(&conn, "01004", wide ? 169 : 181, nullptr);
        rc = SQL_SUCCESS_WITH_INFO;
      }
      rc = run_post_connect_steps(&conn, rc, name);
      if (SQL_SUCCEEDED(rc)) {
        client_character_set_step(&conn);
        log_client_character_set(conn);
      }
    }
    trace(&conn, LOG_EXIT, "%s: return value=%r", name, static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN disconnect_entry(SQLHDBC handle) {
  return with_handle<my_connection>(handle, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY, "SQLDisconnect: connection_handle=%p", handle);
    SQLRETURN rc = SQL_SUCCESS;
    // All four conditions must hold for a refusal. A broken connection, autocommit, or no open
    // block lets the disconnect go ahead.
    if (conn.connected != 0 && conn.autocommit == SQL_AUTOCOMMIT_OFF &&
        conn.pg->transaction_status == 'T' && !conn.pg->connection_broken) {
      // Manual-commit mode with work in an open transaction block: the work would be lost.
      trace(&conn, LOG_ERROR, "SQLDisconnect: in a transaction");
      post_c_error(&conn, "25000", 0, nullptr);
      rc = SQL_ERROR;
    } else {
      // my_disconnect's result is not checked. rc stays SQL_SUCCESS, and the record is marked
      // disconnected and reset whether or not Terminate succeeded.
      if (conn.connected != 0) my_disconnect(&conn);
      conn.connected = 0;
      my_setup_for_next_connection(&conn);
    }
    trace(&conn, LOG_EXIT, "SQLDisconnect: return value=%r", static_cast<int>(rc));
    return rc;
  });
}

// --- transactions ---------------------------------------------------------------------------

SQLRETURN end_tran_entry(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT completion) {
  // For any other handle type only liveness is checked. The handle is locked and its errors
  // cleared so the diagnostic lands on it. The call then returns SQL_ERROR with HY012 for a bad
  // completion type, or HY000 otherwise.
  if (handle_type != SQL_HANDLE_DBC) {
    auto* h = static_cast<handle_header*>(handle_is_live(handle) ? handle : nullptr);
    if (h == nullptr) return SQL_INVALID_HANDLE;
    handle_locks held = lock_handle(*h);
    clear_errors(h);
    trace(h, LOG_ERROR, "SQLEndTran: handle_type=%d, handle=%p, completion_type=%d", static_cast<int>(handle_type),
          handle, static_cast<int>(completion));
    if (completion != SQL_COMMIT && completion != SQL_ROLLBACK)
      post_c_error(h, "HY012", 0, "completion type not SQL_COMMIT/SQL_ROLLBACK");
    else
      post_c_error(h, "HY000", 0, "connection type not SQL_HANDLE_DBC");
    return SQL_ERROR;
  }
  return with_handle<my_connection>(handle, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY, "SQLEndTran: handle_type=%d, handle=%p, completion_type=%d",
          static_cast<int>(handle_type), handle, static_cast<int>(completion));
    // The only difference between the two entries is the SQLSTATE string given to
    // complete_transaction: HY012 here, and the ODBC 2 form S1012 from SQLTransact.
    SQLRETURN rc = complete_transaction(conn, completion, "HY012");
    trace(&conn, LOG_EXIT, "SQLEndTran: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN transact_entry(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion) {
  // A null connection handle is rejected before any lock is taken. The environment handle is only
  // logged.
  if (dbc == SQL_NULL_HDBC) return SQL_INVALID_HANDLE;
  return with_handle<my_connection>(dbc, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY, "SQLTransact: env=%p, conn=%p, completion_type=%d", env, dbc,
          static_cast<int>(completion));
    SQLRETURN rc = complete_transaction(conn, completion, "S1012");
    trace(&conn, LOG_EXIT, "SQLTransact: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

// --- connection attributes and options ------------------------------------------------------

SQLRETURN set_connect_attr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER string_length, text_form form) {
  // The four attribute and option entries follow one pattern: choose the entry name by text form,
  // trace the arguments, and run the worker through traced_body along with that name.
  const char* name = name_for_form(form, "SQLSetConnectAttr", "SQLSetConnectAttrW");
  return with_handle<my_connection>(handle, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY, "%s: connection_handle=%p, attribute=%d, value=%p, string_length=%d",
          name, handle, static_cast<int>(attribute), value, static_cast<int>(string_length));
    return traced_body(conn, name, [&]() -> SQLRETURN {
      return set_connection_attribute(conn, name, form, attribute, value, string_length);
    });
  });
}

SQLRETURN get_connect_attr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER buffer_length, SQLINTEGER* string_length, text_form form) {
  const char* name = name_for_form(form, "SQLGetConnectAttr", "SQLGetConnectAttrW");
  return with_handle<my_connection>(handle, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY,
          "%s: connection_handle=%p, attribute=%d, value=%p, buffer_length=%d, string_length=%p",
          name, handle, static_cast<int>(attribute), value, static_cast<int>(buffer_length),
          static_cast<void*>(string_length));
    return traced_body(conn, name, [&]() -> SQLRETURN {
      return get_connection_attribute(conn, name, form, attribute, value, buffer_length, string_length);
    });
  });
}

SQLRETURN set_connect_option(SQLHDBC handle, SQLUSMALLINT option, SQLULEN value, text_form form) {
  const char* name = name_for_form(form, "SQLSetConnectOption", "SQLSetConnectOptionW");
  return with_handle<my_connection>(handle, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY, "%s: connection_handle=%p, option=%d, value=%l", name, handle,
          static_cast<int>(option), static_cast<long long>(value));
    return traced_body(conn, name, [&]() -> SQLRETURN { return set_connection_option(conn, name, form, option, value); });
  });
}

SQLRETURN get_connect_option(SQLHDBC handle, SQLUSMALLINT option, SQLPOINTER value, text_form form) {
  const char* name = name_for_form(form, "SQLGetConnectOption", "SQLGetConnectOptionW");
  return with_handle<my_connection>(handle, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY, "%s: connection_handle=%p, option=%d, value=%p", name, handle,
          static_cast<int>(option), value);
    return traced_body(conn, name, [&]() -> SQLRETURN { return get_connection_option(conn, name, form, option, value); });
  });
}

// --- SQLNativeSql ---------------------------------------------------------------------------

SQLRETURN native_sql_entry(SQLHDBC handle, const void* in, SQLINTEGER in_length, void* out,
                           SQLINTEGER buffer_length, SQLINTEGER* out_length, bool wide) {
  const char* name = wide ? "SQLNativeSqlW" : "SQLNativeSql";
  return with_handle<my_connection>(handle, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY, "%s: connection_handle=%p, sql=%p, out_str=%p, out_len=%d, len_ptr=%p", name,
          handle, in, out, static_cast<int>(buffer_length), static_cast<void*>(out_length));
    SQLRETURN rc = SQL_SUCCESS;
    // A null input text gives HY009 before the lengths are checked. A negative buffer_length is
    // accepted when no output buffer is given.
    if (in == nullptr) {
      post_c_error(&conn, "HY009", 0, nullptr);
      rc = SQL_ERROR;
    } else if ((in_length < 0 && in_length != SQL_NTS) || (out != nullptr && buffer_length < 0)) {
      post_c_error(&conn, "HY090", 0, nullptr);
      rc = SQL_ERROR;
    } else {
      my_string_ptr text =
          wide ? my_create_string_from_sstr(static_cast<const SQLWCHAR*>(in), in_length, &conn)
               : my_create_string_from_astr(static_cast<const SQLCHAR*>(in), in_length, &conn);
      if (text == nullptr) throw std::bad_alloc();
      // The text as the driver sends it: escape clauses rewritten, nothing else touched.
      const bool standard_strings = standard_conforming_strings_of(&conn);
      // Translation works on UTF-8 and is told the server's standard_conforming_strings state, so
      // literals are scanned the way the server reads them. The result is turned back into a
      // driver string for delivery.
      const sql::escape_translation native = sql::translate_escapes(my_string_to_utf8(text.get()), standard_strings);
      my_string_ptr result = my_create_string_from_utf8(native.text);
      if (result == nullptr) throw std::bad_alloc();
      // On truncation the full length is still reported, and 01004 comes with
      // SQL_SUCCESS_WITH_INFO.
      if (deliver_text(conn, result.get(), out, buffer_length, out_length, wide)) {
        post_c_error(&conn, "01004", 0, nullptr);
        rc = SQL_SUCCESS_WITH_INFO;
      }
    }
    trace(&conn, LOG_EXIT, "%s: return value=%d", name, static_cast<int>(rc));
    return rc;
  });
}
