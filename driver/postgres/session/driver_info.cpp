/*
 * Answers SQLGetInfo and SQLGetFunctions for a connection handle. An info type is first looked up
 * among the answers drawn from the connection's settings, its live session or the build, and then
 * in the constant info table. The answer is held as a variant and handed over as a 2- or 4-byte
 * integer, or as text in the entry point's form. SQLGetFunctions answers from the
 * provided_functions list: a single flag, the ODBC 3 bitmap or the ODBC 2 array of 100 flags. Both
 * entry points run inside with_handle, which takes the entry lock, and inside traced_body.
 */
#include "driver_info.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <variant>

#include "copy_out.h"
#include "diag.h"
#include "driver_version.h"
#include "entry.h"
#include "handles.h"
#include "info_table.h"
#include "my_string.h"
#include "protocol_state.h"
#include "text_answer.h"
#include "trace.h"

namespace {

// The ODBC functions the driver exports, by SQL_API_* number (a function's wide form shares
// its number). An entry point added to driver/api is added here too: driver_info_test compares
// this list with the SQL* symbols the library exports.
constexpr SQLUSMALLINT provided_functions[] = {
    // handles and attributes
    SQL_API_SQLALLOCHANDLE, SQL_API_SQLALLOCENV, SQL_API_SQLALLOCCONNECT, SQL_API_SQLALLOCSTMT,
    SQL_API_SQLFREEHANDLE, SQL_API_SQLFREEENV, SQL_API_SQLFREECONNECT, SQL_API_SQLFREESTMT,
    SQL_API_SQLSETENVATTR, SQL_API_SQLGETENVATTR, SQL_API_SQLSETCONNECTATTR,
    SQL_API_SQLGETCONNECTATTR, SQL_API_SQLSETCONNECTOPTION, SQL_API_SQLGETCONNECTOPTION,
    SQL_API_SQLSETSTMTATTR, SQL_API_SQLGETSTMTATTR, SQL_API_SQLSETSTMTOPTION,
    SQL_API_SQLGETSTMTOPTION, SQL_API_SQLSETSCROLLOPTIONS,
    // connections, transactions, driver information
    SQL_API_SQLCONNECT, SQL_API_SQLDRIVERCONNECT, SQL_API_SQLDISCONNECT, SQL_API_SQLENDTRAN,
    SQL_API_SQLTRANSACT, SQL_API_SQLNATIVESQL, SQL_API_SQLGETINFO, SQL_API_SQLGETFUNCTIONS,
    // statements and parameters
    SQL_API_SQLPREPARE, SQL_API_SQLEXECUTE, SQL_API_SQLEXECDIRECT, SQL_API_SQLCANCEL,
    SQL_API_SQLBINDPARAMETER, SQL_API_SQLBINDPARAM, SQL_API_SQLSETPARAM, SQL_API_SQLPARAMOPTIONS,
    SQL_API_SQLNUMPARAMS, SQL_API_SQLDESCRIBEPARAM, SQL_API_SQLPARAMDATA, SQL_API_SQLPUTDATA,
    SQL_API_SQLSETCURSORNAME, SQL_API_SQLGETCURSORNAME,
    // results
    SQL_API_SQLNUMRESULTCOLS, SQL_API_SQLDESCRIBECOL, SQL_API_SQLCOLATTRIBUTE, SQL_API_SQLBINDCOL,
    SQL_API_SQLFETCH, SQL_API_SQLFETCHSCROLL, SQL_API_SQLEXTENDEDFETCH, SQL_API_SQLGETDATA,
    SQL_API_SQLROWCOUNT, SQL_API_SQLMORERESULTS, SQL_API_SQLCLOSECURSOR,
    // positioned operations
    SQL_API_SQLSETPOS, SQL_API_SQLBULKOPERATIONS,
    // descriptors and diagnostics
    SQL_API_SQLGETDESCFIELD, SQL_API_SQLSETDESCFIELD, SQL_API_SQLGETDESCREC, SQL_API_SQLSETDESCREC,
    SQL_API_SQLCOPYDESC, SQL_API_SQLGETDIAGFIELD, SQL_API_SQLGETDIAGREC, SQL_API_SQLERROR,
    // catalog
    SQL_API_SQLGETTYPEINFO,
    SQL_API_SQLTABLEPRIVILEGES,
    SQL_API_SQLCOLUMNPRIVILEGES,
    SQL_API_SQLPROCEDURES,
    SQL_API_SQLPROCEDURECOLUMNS,
    SQL_API_SQLTABLES,
    SQL_API_SQLCOLUMNS,
    SQL_API_SQLPRIMARYKEYS,
    SQL_API_SQLFOREIGNKEYS,
    SQL_API_SQLSTATISTICS,
    SQL_API_SQLSPECIALCOLUMNS,
};

// Linear search over the list; a function missing from provided_functions is reported as
// unsupported everywhere, including in both bulk forms.
bool provided(SQLUSMALLINT function) {
  return std::find(std::begin(provided_functions), std::end(provided_functions), function) !=
         std::end(provided_functions);
}

// An answer of SQLGetInfo as the driver holds it before handing it over.
using answer = std::variant<my_string, SQLUSMALLINT, SQLUINTEGER>;

// Info text is kept as UTF-16 in a my_string, so that deliver can copy it out in either the narrow
// or the wide form.
my_string utf8_text(std::string_view text) { return my_string(utf8_to_utf16(text)); }

// A setting as text: the first that is given and not empty, else "".
my_string first_given(std::initializer_list<const my_string*> candidates) {
  // Candidates are tried in the order given, so the live session's value wins over the configured
  // one; null pointers and empty strings are both skipped.
  for (const my_string* s : candidates)
    if (s != nullptr && !s->units.empty()) return *s;
  return my_string();
}

// The file name of the library this code was loaded from (the driver, when a driver manager
// loaded it).
std::string library_file_name() {
  // The address of a static object in this library lets dladdr name the shared object that holds
  // this code; the fixed name is used when that lookup fails.
  static const char anchor = 0;
  Dl_info info{};
  if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) return "libcorrimar.so";
  const std::string_view path(info.dli_fname);
  // Keeps only the last path component, e.g. "/opt/lib/libx.so" gives "libx.so"; a name without a
  // slash is kept whole.
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The answers that come from the connection or from the build.
std::optional<answer> connection_answer(const my_connection& conn, SQLUSMALLINT type) {
  switch (type) {
    case SQL_DATA_SOURCE_NAME: return first_given({conn.settings.dsn.get()});
    case SQL_DATABASE_NAME: return first_given({conn.connected_database.get(), conn.settings.database.get()});
    case SQL_USER_NAME: return first_given({conn.connected_user.get(), conn.settings.user.get()});
    // The host connected to, or the socket directory for a local connection.
    case SQL_SERVER_NAME:
      // A non-empty socket directory in the session takes precedence; otherwise the configured
      // server, then the configured socket path, else "".
      if (conn.pg && !conn.pg->socket_directory.empty()) return utf8_text(conn.pg->socket_directory);
      return first_given({conn.settings.server.get(), conn.settings.socket_path.get()});
    // With no session the version is empty, and odbc_dbms_version then returns "".
    case SQL_DBMS_VER: return utf8_text(odbc_dbms_version(conn.pg ? conn.pg->server_version : std::string()));
    case SQL_DRIVER_NAME: return utf8_text(library_file_name());
    case SQL_DRIVER_VER: return utf8_text(driver_version_text());
    default: return std::nullopt;
  }
}

// Connection answers are checked before the constant table, so a type found in both is answered
// from the connection.
std::optional<answer> answer_for(const my_connection& conn, SQLUSMALLINT type) {
  if (std::optional<answer> a = connection_answer(conn, type)) return a;
  const std::optional<info_value> fixed = constant_info(type);
  if (!fixed) return std::nullopt;
  // Each alternative of the constant value maps to the same alternative of answer, with text
  // converted from UTF-8.
  if (const auto* text = std::get_if<std::string_view>(&*fixed)) return utf8_text(*text);
  if (const auto* n = std::get_if<SQLUSMALLINT>(&*fixed)) return *n;
  return std::get<SQLUINTEGER>(*fixed);
}

SQLRETURN invalid_length(my_connection& conn) {
  post_c_error(&conn, "HY090", 0, nullptr);
  return SQL_ERROR;
}

// Hands an answer to the application: integers as their 2 or 4 bytes, text in the form of the
// entry point under the one set of copy-out rules (cut texts report 01004).
SQLRETURN deliver(my_connection& conn, const answer& a, SQLPOINTER value, SQLSMALLINT buffer_length,
                  SQLSMALLINT* string_length, text_form form) {
  if (const auto* n = std::get_if<SQLUSMALLINT>(&a)) return answer_number(*n, value, string_length);
  if (const auto* n = std::get_if<SQLUINTEGER>(&a)) return answer_number(*n, value, string_length);
  const my_string& text = std::get<my_string>(a);
  // The length is only checked when there is a buffer; with a null value the call still reports
  // the full length through string_length.
  if (value != nullptr && buffer_length < 0) return invalid_length(conn);
  // When wide buffers are counted in bytes, the length must be a whole number of wide characters:
  // with app_wide_size() 4, a buffer_length of 10 gives HY090.
  if (form == text_form::wide && wide_buffers_hold_units(&conn) && value != nullptr &&
      buffer_length % app_wide_size() != 0)
    return invalid_length(conn);
  return answer_text(&conn, conn, &text, value, buffer_length, string_length, form, wide_count::bytes);
}

}  // namespace

// Reads up to three dot-separated decimal numbers and prints them as "MM.mm.rrrr". For example,
// "16.2" gives 16 and then 2; the third number stops because no digit follows, so the result is
// "16.02.0000".
std::string odbc_dbms_version(std::string_view server_version) {
  if (server_version.empty()) return {};
  int numbers[3] = {0, 0, 0};
  std::size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      // A later number is read only when a '.' is followed by a digit; otherwise parsing stops and
      // the remaining numbers stay 0.
      if (at + 1 >= server_version.size() || server_version[at] != '.' ||
          server_version[at + 1] < '0' || server_version[at + 1] > '9')
        break;
      ++at;
    }
    long n = 0;
    while (at < server_version.size() && server_version[at] >= '0' && server_version[at] <= '9') {
      // Each number saturates at 9999 so long input cannot overflow; the first two are further
      // limited to 99 when printed.
      n = std::min(n * 10 + (server_version[at] - '0'), 9999L);
      ++at;
    }
    numbers[k] = static_cast<int>(n);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", std::min(numbers[0], 99), std::min(numbers[1], 99),
                numbers[2]);
  std::string out(text);
  // Unparsed text keeps the whole original version after a space: "14beta1" stops at 'b' and gives
  // "14.00.0000 14beta1".
  if (at < server_version.size()) out.append(" ").append(server_version);
  return out;
}

SQLRETURN get_info_entry(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buffer_length,
                         SQLSMALLINT* string_length, text_form form) {
  const char* name = name_for_form(form, "SQLGetInfo", "SQLGetInfoW");
  return with_handle<my_connection>(handle, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY,
          "%s: connection_handle=%p, info_type=%d, info_value=%p, buffer_length=%d, string_length=%p", name,
          handle, static_cast<int>(type), value, static_cast<int>(buffer_length),
          static_cast<void*>(string_length));
    return traced_body(conn, name, [&]() -> SQLRETURN {
      // An info type unknown both to the connection and to the constant table is refused with
      // HY096.
      const std::optional<answer> a = answer_for(conn, type);
      if (!a) {
        trace(&conn, LOG_ERROR, "%s: unexpected info_type %d", name, static_cast<int>(type));
        post_c_error(&conn, "HY096", 0, nullptr);
        return SQL_ERROR;
      }
      return deliver(conn, *a, value, buffer_length, string_length, form);
    });
  });
}

SQLRETURN get_functions_entry(SQLHDBC handle, SQLUSMALLINT function, SQLUSMALLINT* supported) {
  return with_handle<my_connection>(handle, entry_lock::take, [&](my_connection& conn) {
    trace(&conn, LOG_ENTRY, "SQLGetFunctions: function_id=%d, supported=%p", static_cast<int>(function),
          static_cast<void*>(supported));
    return traced_body(conn, "SQLGetFunctions", [&]() -> SQLRETURN {
      if (supported == nullptr) {
        post_c_error(&conn, "HY009", 0, nullptr);
        return SQL_ERROR;
      }
      // ODBC 3 bitmap: function id selects word id >> 4 and bit id & 0xF, so id 40 sets bit 8 of
      // word 2. The whole array is zeroed first, so unlisted ids read as unsupported.
      if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
        std::fill_n(supported, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE, SQLUSMALLINT{0});
        for (const SQLUSMALLINT id : provided_functions)
          supported[id >> 4] = static_cast<SQLUSMALLINT>(supported[id >> 4] | (1u << (id & 0xF)));
      } else if (function == SQL_API_ALL_FUNCTIONS) {
        // ODBC 2 form: one flag for each of the first 100 numbers.
        constexpr SQLUSMALLINT odbc2_functions = 100;
        // ODBC 2 array: one SQLUSMALLINT per id below 100; listed ids of 100 or more do not appear
        // in this form.
        std::fill_n(supported, odbc2_functions, SQLUSMALLINT{SQL_FALSE});
        for (const SQLUSMALLINT id : provided_functions)
          if (id < odbc2_functions) supported[id] = SQL_TRUE;
      } else {
        *supported = provided(function) ? SQL_TRUE : SQL_FALSE;
      }
      // Every function id gets an answer; an unknown id is simply SQL_FALSE, not an error.
      return SQL_SUCCESS;
    });
  });
}
