// Environment and statement attributes, the ODBC 2 statement options, SQLSetScrollOptions and
// cursor names. Most attributes are only stored for the execution and fetch code to read; a few
// act on the statement's descriptors.
#include "attributes.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "diag.h"
#include "handle_registry.h"
#include "my_string.h"
#include "text_answer.h"

namespace {

// The row number is the current row's bookmark, and only while the row is valid and that bookmark
// is positive. For example, row_valid set with row_bookmark 5 gives 5, while row_valid 0 or a
// bookmark of 0 gives 0. Both SQL_ATTR_ROW_NUMBER and the ODBC 2 SQL_ROW_NUMBER option read it
// through here.
SQLULEN current_row_number(const my_statement& st) {
  return st.row_valid != 0 && st.row_bookmark > 0 ? static_cast<SQLULEN>(st.row_bookmark) : 0;
}

}  // namespace

namespace {

// Attributes without a name in the driver manager's headers.
constexpr SQLINTEGER env_attr_1065 = 1065;
// Reads back as 0 through stmt_value, but set_stmt_value has no case for it and refuses it with
// HY092.
constexpr SQLINTEGER stmt_attr_10022 = 10022;

// --- environment ----------------------------------------------------------------------------

SQLRETURN refuse_env_attr(my_environment& env, const char* entry_name, SQLINTEGER attribute) {
  // get_env_attr answers SQL_ATTR_OUTPUT_NTS and env_attr_1065 itself, so for those two only a set
  // reaches this point, and it is refused without an error log line. Every call here posts HYC00,
  // logged or not.
  if (attribute != SQL_ATTR_OUTPUT_NTS && attribute != env_attr_1065)
    trace(&env, LOG_ERROR, "%s: invalid attribute %d", entry_name, static_cast<int>(attribute));
  post_c_error(&env, "HYC00", 0, nullptr);
  return SQL_ERROR;
}

// --- statement ------------------------------------------------------------------------------

SQLULEN pointer_value(const void* p) { return reinterpret_cast<SQLULEN>(p); }

// The inverse of pointer_value: the setters turn the address an attribute value carries back into
// a pointer of the type the descriptor field holds.
template <class T>
T* as_pointer(SQLULEN n) {
  return reinterpret_cast<T*>(n);
}

// The value an attribute (or ODBC 2 option, which shares the numbers 0 to 12) reads back;
// nothing for an attribute the driver does not answer.
std::optional<SQLULEN> stmt_value(const my_statement& st, SQLINTEGER attribute) {
  const stmt_attributes& a = st.attrs;
  // Plain settings come from st.attrs. The array, binding and status attributes come from
  // whichever ARD, APD, IRD or IPD the statement points at now, so after SQL_ATTR_APP_ROW_DESC or
  // SQL_ATTR_APP_PARAM_DESC they read the application's descriptor. Every number from 0 to 12 has
  // a case, which get_stmt_option relies on.
  switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT: return a.query_timeout;
    case SQL_ATTR_MAX_ROWS: return a.max_rows;
    case SQL_ATTR_NOSCAN: return a.noscan;
    case SQL_ATTR_MAX_LENGTH: return a.max_length;
    case SQL_ATTR_ASYNC_ENABLE: return a.async_enable;
    // The bind type lives in the ARD rather than in attrs, so SQL_BIND_TYPE and
    // SQL_ATTR_ROW_BIND_TYPE share it with that descriptor.
    case SQL_ATTR_ROW_BIND_TYPE: return st.ard->bind_type;
    case SQL_ATTR_CURSOR_TYPE: return a.cursor_type;
    case SQL_ATTR_CONCURRENCY: return a.concurrency;
    case SQL_ATTR_KEYSET_SIZE: return a.keyset_size;
    // Kept apart from SQL_ATTR_ROW_ARRAY_SIZE, which is the ARD's array_size; setting one does not
    // change the other.
    case SQL_ROWSET_SIZE: return a.rowset_size;
    case SQL_ATTR_SIMULATE_CURSOR: return a.simulate_cursor;
    case SQL_ATTR_RETRIEVE_DATA: return a.retrieve_data;
    case SQL_ATTR_USE_BOOKMARKS: return a.use_bookmarks;
    case SQL_ATTR_CURSOR_SCROLLABLE: return a.cursor_scrollable;
    case SQL_ATTR_CURSOR_SENSITIVITY: return a.cursor_sensitivity;
    case SQL_ATTR_ENABLE_AUTO_IPD: return st.enable_auto_ipd;
    // Pointer-valued attributes are answered as the address turned into an integer, so
    // answer_number writes sizeof(SQLULEN) bytes for them as for any number.
    case SQL_ATTR_FETCH_BOOKMARK_PTR: return pointer_value(st.fetch_bookmark_ptr);
    case SQL_ATTR_METADATA_ID: return st.metadata_id;
    // The number of the row the cursor is on within its result set; 0 when it is on none.
    case SQL_ATTR_ROW_NUMBER: return current_row_number(st);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: return pointer_value(st.apd->bind_offset_ptr);
    case SQL_ATTR_PARAM_BIND_TYPE: return st.apd->bind_type;
    case SQL_ATTR_PARAM_OPERATION_PTR: return pointer_value(st.apd->array_status_ptr);
    case SQL_ATTR_PARAMSET_SIZE: return st.apd->array_size;
    case SQL_ATTR_PARAM_STATUS_PTR: return pointer_value(st.ipd->array_status_ptr);
    case SQL_ATTR_PARAMS_PROCESSED_PTR: return pointer_value(st.ipd->rows_processed_ptr);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: return pointer_value(st.ard->bind_offset_ptr);
    case SQL_ATTR_ROW_OPERATION_PTR: return pointer_value(st.ard->array_status_ptr);
    case SQL_ATTR_ROW_STATUS_PTR: return pointer_value(st.ird->array_status_ptr);
    case SQL_ATTR_ROWS_FETCHED_PTR: return pointer_value(st.ird->rows_processed_ptr);
    case SQL_ATTR_ROW_ARRAY_SIZE: return st.ard->array_size;
    // The descriptor attributes answer the handle of the descriptor bound now, either the
    // statement's own or one the application gave.
    case SQL_ATTR_APP_ROW_DESC: return pointer_value(st.ard);
    case SQL_ATTR_APP_PARAM_DESC: return pointer_value(st.apd);
    case SQL_ATTR_IMP_ROW_DESC: return pointer_value(st.ird);
    case SQL_ATTR_IMP_PARAM_DESC: return pointer_value(st.ipd);
    case stmt_attr_10022: return 0;
    default: return std::nullopt;
  }
}

// Callers store the substitute value before coming here, so the 01S02 warning always describes a
// change already made.
SQLRETURN value_changed(my_statement& st) {
  post_c_error(&st, "01S02", 0, "(Option value changed)");
  return SQL_SUCCESS_WITH_INFO;
}

// A rowset size beyond the driver's largest is taken as that (01S02). Changing the size under an
// open result set is noted for the fetch code.
SQLRETURN set_rowset_size(my_statement& st, SQLULEN& field, SQLULEN n) {
  // For example, n = 2'000'000 stores 1'000'000 and returns 01S02, while n = 50 stores 50 and
  // returns SQL_SUCCESS. A 0 is not checked here: callers refuse it first, through
  // stmt_attribute_value_valid or, in set_scroll_options, by their own test. rowset_changed is set
  // only when the stored size really changes while a result set is open.
  const SQLULEN size = std::min(n, max_rowset_size);
  if (size != field && st.result_set_open) st.rowset_changed = true;
  field = size;
  return size == n ? SQL_SUCCESS : value_changed(st);
}

// The scrollable and sensitivity fields follow an ODBC 2 cursor type.
void follow_cursor_type(stmt_attributes& a, SQLULEN cursor_type) {
  // Only scrollability and sensitivity change here; the caller stores cursor_type itself.
  // Forward-only leaves sensitivity as it was, and a value outside these four leaves both fields
  // unchanged.
  switch (cursor_type) {
    case SQL_CURSOR_FORWARD_ONLY:
      a.cursor_scrollable = SQL_NONSCROLLABLE;
      break;
    case SQL_CURSOR_KEYSET_DRIVEN:
    case SQL_CURSOR_STATIC:
    case SQL_CURSOR_DYNAMIC:
      // Every scrollable cursor is static: it shows its own changes, nobody else's.
      a.cursor_scrollable = SQL_SCROLLABLE;
      // Sensitivity is derived from the concurrency already stored, so call order matters. Setting
      // the cursor type after read-only concurrency gives SQL_INSENSITIVE, and a later concurrency
      // change overwrites sensitivity again through set_concurrency_option.
      a.cursor_sensitivity = a.concurrency == SQL_CONCUR_READ_ONLY ? SQL_INSENSITIVE : SQL_UNSPECIFIED;
      break;
    default:
      break;
  }
}

// Read-only, or optimistic by values (what locking and row versions get too).
void set_concurrency_option(stmt_attributes& a, SQLULEN concurrency) {
  // Any value other than read-only is stored as SQL_CONCUR_VALUES with no 01S02 warning. For
  // example, SQL_CONCUR_LOCK and SQL_CONCUR_ROWVER both become SQL_CONCUR_VALUES with unspecified
  // sensitivity. The cursor type is not touched.
  const bool read_only = concurrency == SQL_CONCUR_READ_ONLY;
  a.concurrency = read_only ? SQL_CONCUR_READ_ONLY : SQL_CONCUR_VALUES;
  a.cursor_sensitivity = read_only ? SQL_INSENSITIVE : SQL_UNSPECIFIED;
}

// Points the statement's ARD (rows) or APD (parameters) at the descriptor the application gives,
// or back at the statement's own one for a null handle.
SQLRETURN bind_app_descriptor(my_statement& st, SQLPOINTER value, bool rows) {
  // A reference to the statement's own pointer field, so the assignment below rebinds st.ard or
  // st.apd itself.
  my_descriptor*& current = rows ? st.ard : st.apd;
  my_descriptor* own = rows ? st.implicit_ard.get() : st.implicit_apd.get();
  my_descriptor* desc = nullptr;
  if (value != nullptr) {
    // checked_handle gives null for a value that is not a descriptor handle, and that value is
    // refused with HY024.
    desc = checked_handle<my_descriptor>(value, MY_DESCRIPTOR_HANDLE);
    if (desc == nullptr) {
      trace(&st, LOG_ERROR, "SQLSetStmtAttr: %p is not a descriptor handle", value);
      post_c_error(&st, "HY024", 0, nullptr);
      return SQL_ERROR;
    }
    // An implicit descriptor may only be the statement's own one of the same kind. Any other
    // implicit descriptor is refused with HY017, including this statement's own ARD offered as its
    // APD.
    if (desc->implicit != 0 && desc != own) {
      post_c_error(&st, "HY017", 0, nullptr);
      return SQL_ERROR;
    }
    // An explicit descriptor must belong to the statement's connection.
    if (desc->implicit == 0 && desc->connection != st.connection) {
      post_c_error(&st, "HY024", 0, nullptr);
      return SQL_ERROR;
    }
  }
  // Every check comes before this point, so a refused value leaves the current binding untouched.
  // An explicit descriptor being replaced is detached from this statement, while implicit
  // descriptors keep their back pointer. A null value rebinds the statement's own implicit
  // descriptor.
  if (current->implicit == 0) current->bound_statement = nullptr;
  current = desc != nullptr ? desc : own;
  current->bound_statement = &st;
  return SQL_SUCCESS;
}

// The worker behind SQLSetStmtAttr and SQLSetStmtAttrW. It refuses values outside an attribute's
// fixed set, then stores either the value or a substitute. When the substitute differs from what
// was asked, it answers 01S02.
SQLRETURN set_stmt_value(my_statement& st, SQLINTEGER attribute, SQLPOINTER value,
                         const char* entry_name) {
  stmt_attributes& a = st.attrs;
  // Numeric attributes use n; pointer attributes store value itself or n turned back into a typed
  // pointer.
  const SQLULEN n = value_of(value);
  // A refused value changes nothing. For example, SQL_ATTR_NOSCAN with 2, SQL_ATTR_CONCURRENCY
  // with 0 or SQL_ROWSET_SIZE with 0 each end with HY024.
  if (!stmt_attribute_value_valid(attribute, n)) {
    trace(&st, LOG_ERROR, "%s: attribute %d never takes the value %l", entry_name,
          static_cast<int>(attribute), static_cast<long long>(n));
    post_c_error(&st, "HY024", 0, nullptr);
    return SQL_ERROR;
  }
  switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT: a.query_timeout = n; break;
    case SQL_ATTR_MAX_ROWS: a.max_rows = n; break;
    case SQL_ATTR_NOSCAN: a.noscan = n; break;
    case SQL_ATTR_MAX_LENGTH: a.max_length = n; break;
    case SQL_ATTR_ASYNC_ENABLE: a.async_enable = n; break;
    case SQL_ATTR_KEYSET_SIZE: a.keyset_size = n; break;
    case SQL_ATTR_RETRIEVE_DATA: a.retrieve_data = n; break;
    case SQL_ATTR_ENABLE_AUTO_IPD: st.enable_auto_ipd = n; break;
    case SQL_ATTR_FETCH_BOOKMARK_PTR: st.fetch_bookmark_ptr = value; break;
    case SQL_ATTR_METADATA_ID: st.metadata_id = n; break;
    // Written into the ARD bound now, which may be a descriptor the application allocated.
    case SQL_ATTR_ROW_BIND_TYPE: st.ard->bind_type = n; break;
    case SQL_ATTR_CURSOR_TYPE:
      // Forward-only and static cursors are offered; a static cursor keeps the whole result
      // on the client. Keyset-driven and dynamic requests get a static cursor.
      if (n == SQL_CURSOR_FORWARD_ONLY) {
        a.cursor_type = n;
        a.cursor_scrollable = SQL_NONSCROLLABLE;
        break;
      }
      // For example, SQL_CURSOR_KEYSET_DRIVEN or SQL_CURSOR_DYNAMIC store SQL_CURSOR_STATIC,
      // scrollable and insensitive, and return 01S02; SQL_CURSOR_STATIC itself returns
      // SQL_SUCCESS. Unlike follow_cursor_type, sensitivity here is insensitive whatever the
      // concurrency.
      a.cursor_type = SQL_CURSOR_STATIC;
      a.cursor_scrollable = SQL_SCROLLABLE;
      a.cursor_sensitivity = SQL_INSENSITIVE;
      if (n != SQL_CURSOR_STATIC) return value_changed(st);
      break;
    case SQL_ATTR_CONCURRENCY:
      // Read-only, or optimistic by values: a row is changed through the cursor only while it
      // still has the values the cursor read. Locking and row versions get the latter.
      if (n == SQL_CONCUR_READ_ONLY) {
        a.concurrency = n;
        a.cursor_sensitivity = SQL_INSENSITIVE;
        break;
      }
      // For example, SQL_CONCUR_LOCK or SQL_CONCUR_ROWVER store SQL_CONCUR_VALUES and return
      // 01S02.
      a.concurrency = SQL_CONCUR_VALUES;
      a.cursor_sensitivity = SQL_UNSPECIFIED;
      if (n != SQL_CONCUR_VALUES) return value_changed(st);
      break;
    // Clamped the same way as SQL_ATTR_ROW_ARRAY_SIZE, but into its own field.
    case SQL_ROWSET_SIZE: return set_rowset_size(st, a.rowset_size, n);
    case SQL_ATTR_SIMULATE_CURSOR:
      // Nothing is stored: every value that passed validation gets 01S02. Reading it back gives
      // whatever SQLSetStmtOption last stored.
      return value_changed(st);
    case SQL_ATTR_USE_BOOKMARKS:
      if (n != SQL_UB_OFF && n != SQL_UB_ON && n != SQL_UB_VARIABLE) return value_changed(st);
      a.use_bookmarks = n;
      break;
    case SQL_ATTR_CURSOR_SCROLLABLE:
      // Scrollability drives the cursor type: SQL_SCROLLABLE gives a static cursor and
      // SQL_NONSCROLLABLE a forward-only one. Sensitivity stays as it was.
      a.cursor_scrollable = n == SQL_SCROLLABLE ? SQL_SCROLLABLE : SQL_NONSCROLLABLE;
      a.cursor_type = n == SQL_SCROLLABLE ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY;
      break;
    case SQL_ATTR_CURSOR_SENSITIVITY:
      // An insensitive cursor is a read-only one; no cursor sees other transactions' changes.
      if (n == SQL_SENSITIVE) return value_changed(st);
      if (n == SQL_INSENSITIVE) {
        a.cursor_sensitivity = SQL_INSENSITIVE;
        a.concurrency = SQL_CONCUR_READ_ONLY;
      }
      break;
    // Accepted and ignored: the row number is always derived from the current row when read.
    case SQL_ATTR_ROW_NUMBER: break;
    // The pointer and array attributes write into the statement's current APD, IPD, ARD or IRD, so
    // a change also reaches an application-allocated descriptor bound there.
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: st.apd->bind_offset_ptr = as_pointer<SQLULEN>(n); break;
    case SQL_ATTR_PARAM_BIND_TYPE: st.apd->bind_type = n; break;
    case SQL_ATTR_PARAM_OPERATION_PTR:
      st.apd->array_status_ptr = as_pointer<SQLUSMALLINT>(n);
      break;
    case SQL_ATTR_PARAMSET_SIZE: st.apd->array_size = n; break;
    case SQL_ATTR_PARAM_STATUS_PTR: st.ipd->array_status_ptr = as_pointer<SQLUSMALLINT>(n); break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: st.ipd->rows_processed_ptr = as_pointer<SQLULEN>(n); break;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: st.ard->bind_offset_ptr = as_pointer<SQLULEN>(n); break;
    case SQL_ATTR_ROW_OPERATION_PTR: st.ard->array_status_ptr = as_pointer<SQLUSMALLINT>(n); break;
    case SQL_ATTR_ROW_STATUS_PTR: st.ird->array_status_ptr = as_pointer<SQLUSMALLINT>(n); break;
    case SQL_ATTR_ROWS_FETCHED_PTR: st.ird->rows_processed_ptr = as_pointer<SQLULEN>(n); break;
    case SQL_ATTR_ROW_ARRAY_SIZE: return set_rowset_size(st, st.ard->array_size, n);
    case SQL_ATTR_APP_ROW_DESC: return bind_app_descriptor(st, value, true);
    case SQL_ATTR_APP_PARAM_DESC: return bind_app_descriptor(st, value, false);
    // The implementation descriptors can never be replaced.
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
      post_c_error(&st, "HY017", 0, nullptr);
      return SQL_ERROR;
    // Also reached by stmt_attr_10022, which can be read but not set.
    default:
      trace(&st, LOG_ERROR, "%s: unexpected attribute %d", entry_name, static_cast<int>(attribute));
      post_c_error(&st, "HY092", 0, nullptr);
      return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

}  // namespace

// --- environment ----------------------------------------------------------------------------

SQLRETURN set_env_attr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value,
                       SQLINTEGER string_length) {
  return with_handle<my_environment>(handle, entry_lock::take, [&](my_environment& env) {
    trace(&env, LOG_ENTRY,
          "SQLSetEnvAttr: environment_handle=%p, attribute=%d, value=%p, string_length=%d",
          handle, static_cast<int>(attribute), value, static_cast<int>(string_length));
    return traced_body(env, "SQLSetEnvAttr", [&]() -> SQLRETURN {
      // SQL_ATTR_ODBC_VERSION is the only environment attribute that can be set; any other gets
      // HYC00 through refuse_env_attr.
      if (attribute != SQL_ATTR_ODBC_VERSION)
        return refuse_env_attr(env, "SQLSetEnvAttr", attribute);
      const SQLULEN version = value_of(value);
      // Only the three known version values are stored; any other value leaves odbc_version as it
      // was.
      if (version != SQL_OV_ODBC2 && version != SQL_OV_ODBC3 && version != SQL_OV_ODBC3_80) {
        post_c_error(&env, "HY024", 0, nullptr);
        return SQL_ERROR;
      }
      env.odbc_version = static_cast<std::int32_t>(version);
      trace(&env, LOG_DETAIL, "SQLSetEnvAttr: setting SQL_ATTR_ODBC_VERSION to %d",
            static_cast<int>(env.odbc_version));
      return SQL_SUCCESS;
    });
  }, entry_diagnostics::keep);
}

SQLRETURN get_env_attr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value,
                       SQLINTEGER buffer_length, SQLINTEGER* string_length) {
  return with_handle<my_environment>(handle, entry_lock::take, [&](my_environment& env) {
    trace(&env, LOG_ENTRY,
          "SQLGetEnvAttr: environment_handle=%p, attribute=%d, value=%p, buffer_length=%d, "
          "string_length=%p",
          handle, static_cast<int>(attribute), value, static_cast<int>(buffer_length),
          static_cast<void*>(string_length));
    return traced_body(env, "SQLGetEnvAttr", [&]() -> SQLRETURN {
      SQLINTEGER answer = 0;
      switch (attribute) {
        case SQL_ATTR_ODBC_VERSION: answer = env.odbc_version; break;
        // These two always read as 1, and setting them is refused with HYC00.
        case SQL_ATTR_OUTPUT_NTS:
        case env_attr_1065: answer = 1; break;
        default: return refuse_env_attr(env, "SQLGetEnvAttr", attribute);
      }
      // This is only logged: answer_number still reports the 4-byte length when string_length is
      // given.
      if (value == nullptr && attribute == SQL_ATTR_ODBC_VERSION)
        trace(&env, LOG_DETAIL,
              "SQLGetEnvAttr: would have returned SQL_ATTR_ODBC_VERSION, but value was NULL");
      // The answer is an SQLINTEGER, so 4 bytes are written whatever buffer_length says.
      return answer_number(answer, value, string_length);
    });
  }, entry_diagnostics::keep);
}

// --- statement ------------------------------------------------------------------------------

SQLRETURN set_stmt_attr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                        SQLINTEGER string_length, text_form form) {
  const char* name = name_for_form(form, "SQLSetStmtAttr", "SQLSetStmtAttrW");
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& st) {
    trace(&st, LOG_ENTRY, "%s: statement_handle=%p, attribute=%d, value=%p, string_length=%d",
          name, handle, static_cast<int>(attribute), value, static_cast<int>(string_length));
    return traced_body(st, name, [&]() -> SQLRETURN {
      return set_stmt_value(st, attribute, value, name);
    });
  });
}

SQLRETURN get_stmt_attr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                        SQLINTEGER buffer_length, SQLINTEGER* string_length, text_form form) {
  const char* name = name_for_form(form, "SQLGetStmtAttr", "SQLGetStmtAttrW");
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& st) {
    trace(&st, LOG_ENTRY,
          "%s: statement_handle=%p, attribute=%d, value=%p, buffer_length=%d, string_length=%p",
          name, handle, static_cast<int>(attribute), value, static_cast<int>(buffer_length),
          static_cast<void*>(string_length));
    return traced_body(st, name, [&]() -> SQLRETURN {
      // An attribute that stmt_value does not know is refused with HY092. A known one is written
      // as sizeof(SQLULEN) bytes whatever buffer_length says, and that size is reported through
      // string_length.
      std::optional<SQLULEN> answer = stmt_value(st, attribute);
      if (!answer) {
        trace(&st, LOG_ERROR, "%s: unexpected attribute %d", name, static_cast<int>(attribute));
        post_c_error(&st, "HY092", 0, nullptr);
        return SQL_ERROR;
      }
      return answer_number(*answer, value, string_length);
    });
  });
}

SQLRETURN set_stmt_option(SQLHSTMT handle, SQLUSMALLINT option, SQLULEN value) {
  const char* name = "SQLSetStmtOption";
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& st) {
    trace(&st, LOG_ENTRY, "%s: statement_handle=%p, option=%d, value=%l", name, handle,
          static_cast<int>(option), static_cast<long long>(value));
    return traced_body(st, name, [&]() -> SQLRETURN {
      stmt_attributes& a = st.attrs;
      // ODBC 2 options 0 to 12 share their numbers with the matching attributes, so the same value
      // check applies, reported with the ODBC 2 state S1009. Options above 12 are not checked.
      if (option <= SQL_USE_BOOKMARKS && !stmt_attribute_value_valid(option, value)) {
        post_c_error(&st, "S1009", 0, nullptr);
        return SQL_ERROR;
      }
      switch (option) {
        case SQL_QUERY_TIMEOUT: a.query_timeout = value; break;
        case SQL_MAX_ROWS: a.max_rows = value; break;
        case SQL_NOSCAN: a.noscan = value; break;
        case SQL_MAX_LENGTH: a.max_length = value; break;
        case SQL_ASYNC_ENABLE: a.async_enable = value; break;
        case SQL_BIND_TYPE: st.ard->bind_type = value; break;
        case SQL_KEYSET_SIZE: a.keyset_size = value; break;
        // Stored as given here, whereas SQLSetStmtAttr stores nothing for this attribute.
        case SQL_SIMULATE_CURSOR: a.simulate_cursor = value; break;
        case SQL_RETRIEVE_DATA: a.retrieve_data = value; break;
        case SQL_USE_BOOKMARKS: a.use_bookmarks = value; break;
        // The ODBC 2 value is stored as given, keyset-driven and dynamic included, with no
        // substitution and no 01S02. follow_cursor_type then sets scrollability and sensitivity.
        case SQL_CURSOR_TYPE:
          a.cursor_type = value;
          follow_cursor_type(a, value);
          break;
        // Silently narrowed to read-only or SQL_CONCUR_VALUES.
        case SQL_CONCURRENCY: set_concurrency_option(a, value); break;
        case SQL_ROWSET_SIZE: return set_rowset_size(st, a.rowset_size, value);
        // Both are accepted and ignored; they can only be read.
        case SQL_GET_BOOKMARK:
        case SQL_ROW_NUMBER: break;
        default:
          trace(&st, LOG_ERROR, "%s: unexpected Option %d", name, static_cast<int>(option));
          post_c_error(&st, "S1092", 0, nullptr);
          return SQL_ERROR;
      }
      return SQL_SUCCESS;
    });
  });
}

SQLRETURN get_stmt_option(SQLHSTMT handle, SQLUSMALLINT option, SQLPOINTER value) {
  const char* name = "SQLGetStmtOption";
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& st) {
    trace(&st, LOG_ENTRY, "%s: statement_handle=%p, option=%d, value=%p", name, handle,
          static_cast<int>(option), value);
    return traced_body(st, name, [&]() -> SQLRETURN {
      // SQL_GET_BOOKMARK is never answered and always ends in HY011.
      if (option == SQL_GET_BOOKMARK) {
        post_c_error(&st, "HY011", 0, nullptr);
        return SQL_ERROR;
      }
      // No length is reported, and sizeof(SQLULEN) bytes are written to value.
      if (option == SQL_ROW_NUMBER)
        return answer_number<SQLULEN, SQLINTEGER>(current_row_number(st), value, nullptr);
      if (option > SQL_USE_BOOKMARKS) {
        trace(&st, LOG_ERROR, "%s: unexpected option %d", name, static_cast<int>(option));
        post_c_error(&st, "S1092", 0, nullptr);
        return SQL_ERROR;
      }
      // Every option from 0 to 12 has a case in stmt_value, and option is unsigned, so the
      // optional always holds a value here.
      return answer_number<SQLULEN, SQLINTEGER>(*stmt_value(st, option), value, nullptr);
    });
  });
}

SQLRETURN set_scroll_options(SQLHSTMT handle, SQLUSMALLINT concurrency, SQLLEN keyset,
                             SQLUSMALLINT rowset) {
  const char* name = "SQLSetScrollOptions";
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& st) {
    trace(&st, LOG_ENTRY,
          "SQLSetScrollOptions: statement_handle=%p, fConcurrency=%d, crowKeyset=%d, "
          "crowRowset=%d",
          handle, static_cast<int>(concurrency), static_cast<int>(keyset),
          static_cast<int>(rowset));
    return traced_body(st, name, [&]() -> SQLRETURN {
      // Concurrency must lie between SQL_CONCUR_READ_ONLY and SQL_CONCUR_VALUES. Inside that
      // range, set_concurrency_option then narrows it with no warning.
      if (concurrency < SQL_CONCUR_READ_ONLY || concurrency > SQL_CONCUR_VALUES) {
        trace(&st, LOG_ERROR, "unknown concurrency value");
        post_c_error(&st, "S1108", 0, nullptr);
        return SQL_ERROR;
      }
      if (rowset == 0) {
        post_c_error(&st, "S1107", 0, "a rowset has at least one row");
        return SQL_ERROR;
      }
      // keyset holds either a keyset size when positive, or one of the SQL_SCROLL_ codes. For
      // example, keyset 20 with rowset 10 becomes a keyset-driven request, keyset 5 with rowset 10
      // ends with S1107, and SQL_SCROLL_FORWARD_ONLY passes through as 0.
      SQLLEN cursor = keyset;
      if (cursor > 0) {  // a keyset size: a keyset-driven cursor of at least one rowset
        if (cursor < static_cast<SQLLEN>(rowset)) {
          trace(&st, LOG_ERROR, "%s: keyset %d smaller than rowset %d", name,
                static_cast<int>(keyset), static_cast<int>(rowset));
          post_c_error(&st, "S1107", 0, nullptr);
          return SQL_ERROR;
        }
        cursor = SQL_SCROLL_KEYSET_DRIVEN;
      }
      stmt_attributes& a = st.attrs;
      // Concurrency is stored before the cursor type so that follow_cursor_type derives
      // sensitivity from the new concurrency.
      set_concurrency_option(a, concurrency);
      a.cursor_type = static_cast<SQLULEN>(cursor);
      // Only a cursor value from 0 to SQL_CURSOR_STATIC updates the scrollable and sensitivity
      // fields. The negative SQL_SCROLL_ codes leave them as they were.
      if (cursor >= 0 && cursor <= static_cast<SQLLEN>(SQL_CURSOR_STATIC))
        follow_cursor_type(a, a.cursor_type);
      // Still marks rowset_changed when the size differs under an open result set.
      set_rowset_size(st, a.rowset_size, rowset);  // an SQLUSMALLINT: never beyond the largest
      return SQL_SUCCESS;
    });
  });
}

// --- cursor names ---------------------------------------------------------------------------

SQLRETURN set_cursor_name(SQLHSTMT handle, const void* name, SQLSMALLINT length, text_form form) {
  const char* entry = name_for_form(form, "SQLSetCursorName", "SQLSetCursorNameW");
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& st) {
    if (form == text_form::wide)
      trace(&st, LOG_ENTRY, "SQLSetCursorNameW: statement_handle=%p, cursor_name=%Q", handle,
            static_cast<const SQLWCHAR*>(name), static_cast<int>(length));
    else
      trace(&st, LOG_ENTRY, "SQLSetCursorName: statement_handle=%p, cursor_name=%q", handle,
            static_cast<const char*>(name), static_cast<int>(length));
    return traced_body(st, entry, [&]() -> SQLRETURN {
      // A null name is refused before the length is looked at.
      if (name == nullptr) {
        post_c_error(&st, "HY009", 0, nullptr);
        return SQL_ERROR;
      }
      // Any length from 0 up, or SQL_NTS, passes; any other negative length ends with HY090.
      if (length < 0 && length != SQL_NTS) {
        post_c_error(&st, "HY090", 0, nullptr);
        return SQL_ERROR;
      }
      if (st.cursor_name)
        trace(&st, LOG_DETAIL, "%s: current cursor name is %S", entry, st.cursor_name.get());
      // The old name is dropped before the new one is built. If building fails, the statement is
      // left with no name, and the next SQLGetCursorName generates one.
      st.cursor_name.reset();
      const my_connection* conn = st.connection;
      st.cursor_name =
          form == text_form::wide
              ? my_create_string_from_sstr(static_cast<const SQLWCHAR*>(name), length, conn)
              : my_create_string_from_astr(static_cast<const SQLCHAR*>(name), length, conn);
      if (!st.cursor_name) {
        trace(&st, LOG_ERROR, "%s: failed creating string", entry);
        return SQL_ERROR;
      }
      return SQL_SUCCESS;
    });
  });
}

SQLRETURN get_cursor_name(SQLHSTMT handle, void* buffer, SQLSMALLINT buffer_length,
                          SQLSMALLINT* name_length, text_form form) {
  const char* entry = name_for_form(form, "SQLGetCursorName", "SQLGetCursorNameW");
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& st) {
    trace(&st, LOG_ENTRY,
          "%s: statement_handle=%p, cursor_name=%p, buffer_length=%d, name_length=%p", entry,
          handle, buffer, static_cast<int>(buffer_length), static_cast<void*>(name_length));
    return traced_body(st, entry, [&]() -> SQLRETURN {
      // A negative buffer_length ends with HY090 before any name is generated.
      if (buffer_length < 0) {
        post_c_error(&st, "HY090", 0, nullptr);
        return SQL_ERROR;
      }
      // A statement without a name gets one on its first request and keeps it, so later calls
      // answer the same name.
      if (!st.cursor_name) {
        trace(&st, LOG_DETAIL, "%s: create cursor name from %x", entry,
              static_cast<int>(st.statement_id));
        char text[24];
        // For example, statement_id 0x2A gives "SQL_CUR0000002A". An id of up to eight hex digits
        // gives 15 characters, well inside the 24-byte buffer.
        std::snprintf(text, sizeof text, "SQL_CUR%08X", static_cast<unsigned>(st.statement_id));
        st.cursor_name = my_create_string_from_cstr(text);
        if (!st.cursor_name) {
          trace(&st, LOG_ERROR, "%s: failed creating a string", entry);
          post_c_error(&st, "HY001", 0, nullptr);
          return SQL_ERROR;
        }
      }
      return answer_text(&st, *st.connection, st.cursor_name.get(), buffer, buffer_length,
                         name_length, form, wide_count::units);
    });
  });
}

// --- values the statement attributes take -----------------------------------------------------

bool stmt_attribute_value_valid(SQLINTEGER attribute, SQLULEN value) {
  // Attributes without a fixed set of values are accepted here and left to the setter, including
  // pointers, sizes and numbers the switch does not list. SQL_ATTR_CONCURRENCY accepts 1 to 4, so
  // 0 is refused. SQL_ATTR_CURSOR_TYPE accepts 0 to SQL_CURSOR_STATIC, keyset-driven and dynamic
  // included, and set_stmt_value then substitutes those two.
  switch (attribute) {
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_RETRIEVE_DATA:
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_METADATA_ID:
      return value <= 1;
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_SIMULATE_CURSOR:
    case SQL_ATTR_USE_BOOKMARKS:
      return value <= 2;
    case SQL_ATTR_CURSOR_TYPE: return value <= SQL_CURSOR_STATIC;
    case SQL_ATTR_CONCURRENCY: return value >= SQL_CONCUR_READ_ONLY && value <= SQL_CONCUR_VALUES;
    // A rowset has at least one row.
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
      return value != 0;
    default: return true;
  }
}
