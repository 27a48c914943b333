// Connection attributes and the ODBC 2 connection options. Most are only stored; autocommit and
// the isolation level act on the server while connected and are kept as deferred requests,
// applied by the next connect, while not connected.
#include "connection_attributes.h"

#include <cstdint>
#include <limits>
#include <new>
#include <mutex>
#include <string>

#include "diag.h"
#include "liveness.h"
#include "my_string.h"
#include "text_answer.h"
#include "postgres_logon.h"
#include "protocol_state.h"
#include "result_cache.h"
#include "transactions.h"

namespace {

// Attributes and options without a name in the driver manager's headers.
constexpr SQLINTEGER attr_async_dbc_event = 120;
constexpr SQLINTEGER attr_app_wchar_type = 1061;
// iODBC hands its applications' name to the driver under this number before it connects; no
// other driver manager does. Its wide characters are then 4-byte UCS-4 (see app_wide_size),
// even in a program that has iODBC built in rather than loaded as a library.
constexpr SQLINTEGER iodbc_application_name = 1051;
constexpr SQLINTEGER attrs_ignored[] = {1041, 1042, 1064, 30002};
constexpr SQLUSMALLINT options_ignored[] = {1041, 1042, 1064, 1207, 1208};

constexpr std::int64_t min_packet_size = 512;
constexpr std::int64_t max_packet_size = 0xFFFFFF;
// The ODBC 2 current-qualifier answer goes to a buffer of this many bytes.
constexpr SQLLEN option_text_bytes = 256;

enum class call_kind { attribute, option };

// One running attribute or option call.
struct call {
  my_connection& conn;
  const char* name;
  text_form form;
  call_kind kind;
};

template <std::size_t N, class T>
bool listed(const T (&list)[N], T value) {
  for (T v : list)
    if (v == value) return true;
  return false;
}

// The connection's default of a statement attribute (0 to 12, -1, -2); null for any other.
SQLULEN* stmt_default(stmt_attributes& d, SQLINTEGER attribute) {
  switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT: return &d.query_timeout;
    case SQL_ATTR_MAX_ROWS: return &d.max_rows;
    case SQL_ATTR_NOSCAN: return &d.noscan;
    case SQL_ATTR_MAX_LENGTH: return &d.max_length;
    case SQL_ATTR_ASYNC_ENABLE: return &d.async_enable;
    case SQL_ATTR_ROW_BIND_TYPE: return &d.bind_type;
    case SQL_ATTR_CURSOR_TYPE: return &d.cursor_type;
    case SQL_ATTR_CONCURRENCY: return &d.concurrency;
    case SQL_ATTR_KEYSET_SIZE: return &d.keyset_size;
    case SQL_ROWSET_SIZE: return &d.rowset_size;
    case SQL_ATTR_SIMULATE_CURSOR: return &d.simulate_cursor;
    case SQL_ATTR_RETRIEVE_DATA: return &d.retrieve_data;
    case SQL_ATTR_USE_BOOKMARKS: return &d.use_bookmarks;
    case SQL_ATTR_CURSOR_SCROLLABLE: return &d.cursor_scrollable;
    case SQL_ATTR_CURSOR_SENSITIVITY: return &d.cursor_sensitivity;
    default: return nullptr;
  }
}

bool is_isolation_level(std::int32_t v) {
  return v == SQL_TXN_READ_UNCOMMITTED || v == SQL_TXN_READ_COMMITTED ||
         v == SQL_TXN_REPEATABLE_READ || v == SQL_TXN_SERIALIZABLE;
}

// The return code after server work: the work posts what the server said on the connection,
// whose list was empty when the call began. Errors fail the call; warnings and notices make it
// SQL_SUCCESS_WITH_INFO.
SQLRETURN outcome_of_server_work(const my_connection& conn) {
  if (conn.pg && conn.pg->connection_broken) return SQL_ERROR;
  if (has_error_record(&conn)) return SQL_ERROR;
  return conn.errors.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

SQLRETURN change_autocommit(call& c, SQLULEN value) {
  my_connection& conn = c.conn;
  const auto v = static_cast<std::int32_t>(value);
  if (conn.connected == 0) {
    // Reported at once, sent by the next connect.
    set_defered_auto_commit_value(&conn, v);
    conn.autocommit = v;
    trace(&conn, LOG_DETAIL, "%s: autocommit %d deferred until connected", c.name,
          static_cast<int>(v));
    return SQL_SUCCESS;
  }
  apply_autocommit(&conn, v);
  // A later reconnect applies the newest value.
  if (get_is_defered_auto_commit_request(&conn)) set_defered_auto_commit_value(&conn, v);
  return outcome_of_server_work(conn);
}

SQLRETURN change_isolation(call& c, SQLULEN value) {
  my_connection& conn = c.conn;
  const auto v = static_cast<std::int32_t>(value);
  if (c.kind == call_kind::option && !is_isolation_level(v)) {
    trace(&conn, LOG_DETAIL, "%s: TXN_ISOLATION value %d", c.name, static_cast<int>(v));
    post_c_error(&conn, "S1009", 0, nullptr);
    return SQL_ERROR;
  }
  if (conn.connected == 0) {
    // Checked and sent by the next connect.
    set_defered_tx_isolation_value(&conn, v);
    conn.txn_isolation = v;
    trace(&conn, LOG_DETAIL, "%s: isolation %d deferred until connected", c.name,
          static_cast<int>(v));
    return SQL_SUCCESS;
  }
  if (!is_isolation_level(v)) {
    trace(&conn, LOG_ERROR, "%s: TXN_ISOLATION value %d", c.name, static_cast<int>(v));
    post_c_error(&conn, "HY024", 0, nullptr);
    return SQL_ERROR;
  }
  if (my_set_transaction_isolation(&conn, v) != 0) return SQL_ERROR;
  conn.txn_isolation = v;
  if (get_is_defered_tx_isolation_request(&conn)) set_defered_tx_isolation_value(&conn, v);
  return outcome_of_server_work(conn);
}

SQLRETURN change_packet_size(call& c, SQLULEN value) {
  my_connection& conn = c.conn;
  if (conn.connected != 0) {
    trace(&conn, LOG_ERROR, "%s: cant set packet size when connected", c.name);
    if (c.kind == call_kind::option)
      post_c_error(&conn, "S1011", 0, nullptr);
    else
      post_c_error(&conn, "HY011", 0, nullptr);
    return SQL_ERROR;
  }
  const auto v = static_cast<std::int64_t>(value);
  // An unacceptable size is a warning only: the call succeeds and the size stays.
  if (v < min_packet_size) {
    trace(&conn, LOG_ERROR, "%s: cant set packet size to %d, min is 512", c.name,
          static_cast<int>(v));
    post_c_error(&conn, "01S02", 0, "Option value changed");
    return SQL_SUCCESS;
  }
  const std::int64_t max = c.kind == call_kind::attribute && c.form == text_form::narrow
                               ? max_packet_size
                               : std::numeric_limits<std::int32_t>::max();
  if (v > max) {
    trace(&conn, LOG_ERROR, "%s: cant set packet size to %d, max is %d", c.name,
          static_cast<int>(v), static_cast<int>(max));
    post_c_error(&conn, "01S02", 0, "Option value changed");
    return SQL_SUCCESS;
  }
  conn.packet_size = static_cast<std::int32_t>(v);
  return SQL_SUCCESS;
}

// The server cannot switch databases within a session: a name is accepted while not connected
// (it becomes the database of the next connect) or when it names the connected database.
SQLRETURN change_catalog(call& c, my_string_ptr name) {
  my_connection& conn = c.conn;
  trace(&conn, LOG_DETAIL, "%s: current catalog '%S'", c.name, name.get());
  if (conn.connected == 0) {
    conn.settings.database = std::move(name);
    return SQL_SUCCESS;
  }
  const my_string* current =
      conn.connected_database ? conn.connected_database.get() : conn.settings.database.get();
  if (current != nullptr && current->units == name->units) return SQL_SUCCESS;
  trace(&conn, LOG_ERROR, "%s: cannot switch to database '%S'", c.name, name.get());
  post_c_error(&conn, "HYC00", 0, "switching to another database requires a new connection");
  return SQL_ERROR;
}

// The text of a string attribute; StringLength counts bytes in both forms.
my_string_ptr attribute_text(const my_connection& conn, SQLPOINTER value, SQLINTEGER length,
                             text_form form) {
  if (form == text_form::narrow)
    return my_create_string_from_astr(static_cast<const SQLCHAR*>(value), length, &conn);
  const SQLINTEGER n = length >= 0 && wide_buffers_hold_units(&conn) ? length / 2 : length;
  return my_create_string_from_sstr(static_cast<const SQLWCHAR*>(value), n, &conn);
}

SQLRETURN unexpected_attribute(call& c, SQLINTEGER attribute) {
  trace(&c.conn, LOG_ERROR, "%s: unexpected attribute %d", c.name, static_cast<int>(attribute));
  post_c_error(&c.conn, "HY092", 0, nullptr);
  return SQL_ERROR;
}

SQLRETURN set_value(call& c, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  my_connection& conn = c.conn;
  const SQLULEN n = value_of(value);
  if (SQLULEN* field = stmt_default(conn.stmt_defaults, attribute)) {
    if (!stmt_attribute_value_valid(attribute, n)) {
      const diag_state refused = c.kind == call_kind::option ? diag_state("S1009") : diag_state("HY024");
      post_c_error(&conn, refused, 0, nullptr);
      return SQL_ERROR;
    }
    *field = n;  // for statements allocated from now on
    if (attribute == SQL_ROWSET_SIZE && n > max_rowset_size) {
      *field = max_rowset_size;
      post_c_error(&conn, "01S02", 0, "Option value changed");
      return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
  }
  if (attribute == iodbc_application_name) {
    set_app_wide_size(4);
    return SQL_SUCCESS;
  }
  if (listed(attrs_ignored, attribute)) return SQL_SUCCESS;
  switch (attribute) {
    case SQL_ATTR_ACCESS_MODE: conn.access_mode = static_cast<std::int32_t>(n); break;
    case SQL_ATTR_AUTOCOMMIT: return change_autocommit(c, n);
    case SQL_ATTR_LOGIN_TIMEOUT: conn.login_timeout = static_cast<std::int32_t>(n); break;
    case SQL_ATTR_TRACE:
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_TRANSLATE_OPTION:
      break;  // tracing and translation belong to the driver manager
    case SQL_ATTR_TXN_ISOLATION: return change_isolation(c, n);
    case SQL_ATTR_CURRENT_CATALOG: {
      if (value == nullptr) {
        post_c_error(&conn, "HY009", 0, nullptr);
        return SQL_ERROR;
      }
      if (length < 0 && length != SQL_NTS) {
        post_c_error(&conn, "HY090", 0, nullptr);
        return SQL_ERROR;
      }
      my_string_ptr name = attribute_text(conn, value, length, c.form);
      if (!name) throw std::bad_alloc();
      return change_catalog(c, std::move(name));
    }
    case SQL_ATTR_QUIET_MODE: conn.quiet_mode = value; break;
    case SQL_ATTR_PACKET_SIZE: return change_packet_size(c, n);
    case SQL_ATTR_CONNECTION_TIMEOUT:
      conn.connection_timeout_attr = static_cast<std::int32_t>(n);
      if (conn.connected != 0 && conn.pg) apply_connection_timeout(&conn);  // from the next wait on
      break;
    case SQL_ATTR_ANSI_APP:
      if (n == SQL_AA_FALSE) conn.ansi_app_cleared = 1;
      break;
    case SQL_ATTR_RESET_CONNECTION: my_reset_connection_attr(&conn); break;
    case attr_app_wchar_type:
      conn.wchar_type = static_cast<std::int32_t>(n);
      trace(&conn, LOG_ERROR, "%s: setting wchar_type = %d", c.name,
            static_cast<int>(conn.wchar_type));
      break;
    case SQL_ATTR_AUTO_IPD:
      if (n != 0) return unexpected_attribute(c, attribute);
      conn.auto_ipd = 0;
      break;
    case SQL_ATTR_METADATA_ID: conn.metadata_id = static_cast<std::int32_t>(n); break;
    default:  // among them the asynchronous connection functions, which are not offered
      return unexpected_attribute(c, attribute);
  }
  return SQL_SUCCESS;
}

SQLRETURN set_option(call& c, SQLUSMALLINT option, SQLULEN value) {
  my_connection& conn = c.conn;
  if (option <= SQL_USE_BOOKMARKS || option == SQL_ACCESS_MODE || option == SQL_LOGIN_TIMEOUT ||
      option == SQL_QUIET_MODE || option == attr_app_wchar_type)
    return set_value(c, option, reinterpret_cast<SQLPOINTER>(value), 0);
  if (option == iodbc_application_name) return set_value(c, option, reinterpret_cast<SQLPOINTER>(value), 0);
  if (listed(options_ignored, option)) return SQL_SUCCESS;
  switch (option) {
    case SQL_AUTOCOMMIT: return change_autocommit(c, value);
    case SQL_TXN_ISOLATION: return change_isolation(c, value);
    case SQL_PACKET_SIZE: return change_packet_size(c, value);
    case SQL_CURRENT_QUALIFIER: {
      const void* text = reinterpret_cast<const void*>(value);
      my_string_ptr name =
          c.form == text_form::wide
              ? my_create_string_from_sstr(static_cast<const SQLWCHAR*>(text), SQL_NTS, &conn)
              : my_create_string_from_astr(static_cast<const SQLCHAR*>(text), SQL_NTS, &conn);
      if (!name) {
        trace(&conn, LOG_ERROR, "%s: failed to create catalog string", c.name);
        post_c_error(&conn, "S1001", 0, nullptr);
        return SQL_ERROR;
      }
      return change_catalog(c, std::move(name));
    }
    default:
      trace(&conn, LOG_ERROR, "%s: unexpected option %d", c.name, static_cast<int>(option));
      post_c_error(&conn, "S1092", 0, nullptr);
      return SQL_ERROR;
  }
}

SQLRETURN truncated(my_connection& conn, diag_state state, const char* text) {
  post_c_error(&conn, state, 0, text);
  return SQL_SUCCESS_WITH_INFO;
}

// A string attribute answer. BufferLength and StringLength count bytes in both forms.
SQLRETURN string_attribute(my_connection& conn, const my_string* text, text_form form,
                           SQLPOINTER value, SQLINTEGER buffer_length, SQLINTEGER* string_length) {
  if (buffer_length < 0) {
    post_c_error(&conn, "HY090", 0, nullptr);
    return SQL_ERROR;
  }
  return answer_text(&conn, conn, text, value, buffer_length, string_length, form, wide_count::bytes);
}

SQLRETURN get_value(call& c, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                    SQLINTEGER* string_length) {
  my_connection& conn = c.conn;
  if (const SQLULEN* field = stmt_default(conn.stmt_defaults, attribute))
    return answer_number(*field, value, string_length);
  auto int32 = [&](std::int32_t v) { return answer_number<SQLINTEGER>(v, value, string_length); };
  switch (attribute) {
    case SQL_ATTR_ACCESS_MODE: return int32(conn.access_mode);
    case SQL_ATTR_AUTOCOMMIT: return int32(conn.autocommit);
    case SQL_ATTR_LOGIN_TIMEOUT: return int32(conn.login_timeout);
    case SQL_ATTR_TXN_ISOLATION: return int32(conn.txn_isolation);
    case SQL_ATTR_PACKET_SIZE: return int32(conn.packet_size);
    case SQL_ATTR_CONNECTION_TIMEOUT: return int32(conn.connection_timeout_attr);
    case SQL_ATTR_AUTO_IPD: return int32(conn.auto_ipd);
    case SQL_ATTR_METADATA_ID: return int32(conn.metadata_id);
    case attr_app_wchar_type: return int32(conn.wchar_type);
    case SQL_ATTR_QUIET_MODE:
      return answer_number(value_of(conn.quiet_mode), value, string_length);
    case SQL_ATTR_CURRENT_CATALOG:
      return string_attribute(conn, conn.settings.database.get(), c.form, value, buffer_length, string_length);
    case SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE: return int32(SQL_ASYNC_DBC_ENABLE_OFF);
    case attr_async_dbc_event: return answer_number<SQLULEN>(0, value, string_length);
    case SQL_ATTR_CONNECTION_DEAD: {
      // The socket is looked at, not only the last failure: a server that ended the session
      // since (a restart, say) is found before a pool hands the connection out again.
      const bool dead = conn.connected == 0 || (conn.pg && !session_alive(*conn.pg));
      return answer_number<SQLUINTEGER>(dead ? SQL_CD_TRUE : SQL_CD_FALSE, value, string_length);
    }
    case SQL_ATTR_TRACE:
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_TRANSLATE_OPTION:
    case SQL_ATTR_ANSI_APP:
      // Accepted when set, but nothing is kept to answer with.
      post_c_error(&conn, "HY000", 0,
                   "unexpected internal error in SQLGetConnectAttr, unknown type %d", 0);
      return SQL_ERROR;
    default:
      return unexpected_attribute(c, attribute);
  }
}

SQLRETURN get_option(call& c, SQLUSMALLINT option, SQLPOINTER value) {
  my_connection& conn = c.conn;
  SQLINTEGER* no_length = nullptr;
  if (option <= SQL_USE_BOOKMARKS) {
    // ODBC 2 answers are 32 bits wide.
    const SQLULEN v = *stmt_default(conn.stmt_defaults, option);
    return answer_number(static_cast<SQLUINTEGER>(v), value, no_length);
  }
  auto int32 = [&](std::int32_t v) { return answer_number<SQLINTEGER>(v, value, no_length); };
  switch (option) {
    case SQL_ACCESS_MODE: return int32(conn.access_mode);
    case SQL_AUTOCOMMIT: return int32(conn.autocommit);
    case SQL_LOGIN_TIMEOUT: return int32(conn.login_timeout);
    case SQL_TXN_ISOLATION: return int32(conn.txn_isolation);
    case SQL_PACKET_SIZE: return int32(conn.packet_size);
    case SQL_QUIET_MODE: return answer_number(value_of(conn.quiet_mode), value, no_length);
    case SQL_CURRENT_QUALIFIER: {
      // The ODBC 2 option has no length: the buffer is taken to hold option_text_bytes.
      std::int64_t whole = 0;
      const bool cut = put_text_answer(conn, conn.connected_database.get(), value, option_text_bytes,
                                       whole, c.form, wide_count::bytes);
      return cut ? truncated(conn, "01000", "string data right truncated") : SQL_SUCCESS;
    }
    default:
      trace(&conn, LOG_ERROR, "%s: unexpected option %d", c.name, static_cast<int>(option));
      post_c_error(&conn, "S1092", 0, nullptr);
      return SQL_ERROR;
  }
}

}  // namespace

SQLRETURN set_connection_attribute(my_connection& conn, const char* entry, text_form form,
                                   SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER string_length) {
  call c{conn, entry, form, call_kind::attribute};
  return set_value(c, attribute, value, string_length);
}

SQLRETURN get_connection_attribute(my_connection& conn, const char* entry, text_form form,
                                   SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                                   SQLINTEGER* string_length) {
  call c{conn, entry, form, call_kind::attribute};
  return get_value(c, attribute, value, buffer_length, string_length);
}

SQLRETURN set_connection_option(my_connection& conn, const char* entry, text_form form,
                                SQLUSMALLINT option, SQLULEN value) {
  call c{conn, entry, form, call_kind::option};
  return set_option(c, option, value);
}

SQLRETURN get_connection_option(my_connection& conn, const char* entry, text_form form,
                                SQLUSMALLINT option, SQLPOINTER value) {
  call c{conn, entry, form, call_kind::option};
  return get_option(c, option, value);
}
