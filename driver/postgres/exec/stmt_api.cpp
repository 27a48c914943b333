#include "stmt_api.h"

#include "entry.h"
#include "my_string.h"
#include "sql_escapes.h"
#include "sql_lexer.h"
#include "sql_parameters.h"
#include "sql_statements.h"
#include "data_at_execution.h"
#include "param_exec.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "trace.h"

namespace {

my_string_ptr statement_text(my_statement& stmt, const void* text, SQLINTEGER length, bool wide) {
  if (wide)
    return my_create_string_from_sstr(static_cast<const SQLWCHAR*>(text), length, stmt.connection);
  return my_create_string_from_astr(static_cast<const SQLCHAR*>(text), length, stmt.connection);
}

bool bad_text(my_statement& stmt, const void* text, SQLINTEGER length) {
  if (text == nullptr) {
    post_c_error(&stmt, "HY009", 0, nullptr);
    return true;
  }
  // An empty text is no statement: a length of 0 is refused like a negative one.
  if (length <= 0 && length != SQL_NTS) {
    post_c_error(&stmt, "HY090", 0, nullptr);
    return true;
  }
  return false;
}

}  // namespace

namespace {

// The kind of statement a first keyword makes.
std::int32_t statement_kind(const std::string& keyword) {
  if (keyword == "select") return 1;
  if (keyword == "show") return 2;
  if (keyword == "delete") return 3;
  if (keyword == "update") return 4;
  if (keyword == "insert") return 5;
  if (keyword == "call") return 7;
  if (keyword == "create") return 8;
  return 0;
}

// A statement text as the driver sends it, and the same in UTF-8; `kept`: the statement's
// sql_text and sql_utf8 hold it already.
struct statement_texts {
  my_string_ptr text;
  std::string utf8;
  bool kept = false;
  bool remembered = false;  // the statement's last_given describes it
};

// An application's statement text as the driver sends it: escape clauses rewritten. Its
// parameter markers are counted on the way. A text with neither braces nor markers (most of
// them) is passed on as it came.
statement_texts application_text(my_statement& stmt, my_string_ptr text) {
  stmt.found_param_count = 0;
  stmt.call_escape = 0;
  std::string utf8 = my_string_to_utf8(text.get());
  const bool standard_strings = standard_conforming_strings_of(stmt.connection);
  stmt.sql_type = statement_kind(sql::first_keyword(utf8, standard_strings));
  if (utf8.find_first_of("{?") == std::string::npos) return {std::move(text), std::move(utf8)};
  const sql::escape_translation native = sql::translate_escapes(utf8, standard_strings);
  for (const sql::token& t : sql::code_tokens(native.text, standard_strings))
    if (t.kind == sql::token_kind::marker) ++stmt.found_param_count;
  if (native.call == sql::call_escape::call) {
    stmt.call_escape = 1;
    stmt.sql_type = statement_kind("call");
  } else if (native.call == sql::call_escape::call_with_result) {
    // The procedure's result is parameter 1, which has no marker in the rewritten text.
    stmt.call_escape = 2;
    ++stmt.found_param_count;
    stmt.sql_type = statement_kind("call");
  }
  if (native.text == utf8) return {std::move(text), std::move(utf8)};
  my_string_ptr rewritten = my_create_string_from_utf8(native.text);
  if (!rewritten) return {};
  std::string rewritten_utf8 = my_string_to_utf8(rewritten.get());
  return {std::move(rewritten), std::move(rewritten_utf8)};
}

// Executes an application's statement text: with its parameters when it has markers, else as
// it stands, bounded by SQL_ATTR_MAX_ROWS when the statement returns rows.
SQLRETURN execute_application_text(my_statement& stmt, const std::string& utf8, int function,
                                   output_delivery deliver) {
  cancel_data_at_execution(&stmt);
  if (stmt.found_param_count > 0) return execute_with_parameters(&stmt, utf8, function, deliver);
  if (stmt.attrs.max_rows != 0) {
    const text_facts& facts = facts_of(stmt, utf8);
    if (facts.single_statement && !facts.has_row_limit && sql::row_limit_applies(facts.keyword))
      return my_exec_direct_utf8(&stmt, sql::with_row_limit(utf8, facts.code_end, stmt.attrs.max_rows),
                                 statement_origin::application);
  }
  return my_exec_direct_utf8(&stmt, utf8, statement_origin::application);
}

// Texts up to this many bytes are remembered as the last one given.
constexpr std::size_t given_text_limit = 16 * 1024;

// Reads an application's text for `stmt`. The text it gave last time, given again and read
// the same way, is not converted and examined again while the statement still holds what was
// made of it (a prepared statement's text may be dropped on the way, so not then).
statement_texts read_given_text(my_statement& stmt, const void* text, SQLINTEGER length, bool wide) {
  my_connection* conn = stmt.connection;
  application_units given = wide ? wide_units(static_cast<const SQLWCHAR*>(text), length, conn)
                                 : narrow_units(static_cast<const SQLCHAR*>(text), length, conn);
  const bool standard_strings = standard_conforming_strings_of(conn);
  my_statement::given_text& last = stmt.last_given;
  if (last.made != nullptr && last.made == stmt.sql_text.get() && stmt.prepared == 0 &&
      last.standard_strings == standard_strings && last.units == given.units && last.reading == given.reading) {
    stmt.sql_type = last.sql_type;
    stmt.found_param_count = last.found_param_count;
    stmt.call_escape = last.call_escape;
    return {nullptr, {}, true};
  }
  last.made = nullptr;
  statement_texts sql;
  if (my_string_ptr made = statement_text(stmt, text, length, wide)) sql = application_text(stmt, std::move(made));
  if (sql.text && given.units.size() <= given_text_limit) {
    last.units.assign(given.units);
    last.reading = std::move(given.reading);
    last.standard_strings = standard_strings;
    last.sql_type = stmt.sql_type;
    last.found_param_count = stmt.found_param_count;
    last.call_escape = stmt.call_escape;
    sql.remembered = true;
  }
  return sql;
}

// The shape of the entry points that take a statement text: checks, the text read, then `act`
// with the statement and the text, which it makes the statement's sql_text and sql_utf8.
template <class F>
SQLRETURN text_entry(SQLHSTMT handle, const void* text, SQLINTEGER length, bool wide, const char* name,
                     F&& act) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, wide ? "%s: statement_handle=%p, sql=%Q" : "%s: statement_handle=%p, sql=%q",
          name, handle, text, static_cast<int>(length));
    SQLRETURN rc = SQL_ERROR;
    if (!bad_text(stmt, text, length)) {
      statement_texts sql = read_given_text(stmt, text, length, wide);
      if (!sql.text && !sql.kept) {
        post_c_error(&stmt, "HY001", 0, nullptr);
      } else {
        const my_string* made = sql.text.get();
        rc = act(stmt, sql);
        // What was remembered stands for the statement's text from now on, if that is it.
        if (sql.remembered && stmt.sql_text.get() == made) stmt.last_given.made = made;
      }
    }
    trace(&stmt, LOG_EXIT, "%s: return value=%d", name, static_cast<int>(rc));
    return rc;
  });
}

}  // namespace

SQLRETURN exec_direct_entry(SQLHSTMT handle, const void* text, SQLINTEGER length, bool wide,
                            output_delivery deliver) {
  return text_entry(handle, text, length, wide, wide ? "SQLExecDirectW" : "SQLExecDirect",
                    [deliver](my_statement& stmt, statement_texts& sql) {
                      // A direct execution replaces whatever statement was prepared before.
                      if (!sql.kept) stmt.sql_utf8 = std::move(sql.utf8);
                      SQLRETURN rc = execute_application_text(stmt, stmt.sql_utf8, SQL_API_SQLEXECDIRECT, deliver);
                      stmt.prepared = 0;
                      if (!sql.kept) stmt.sql_text = std::move(sql.text);
                      return rc;
                    });
}

SQLRETURN exec_direct_text(my_statement* stmt, const my_string* text) {
  if (stmt == nullptr || text == nullptr) return SQL_ERROR;
  stmt->found_param_count = 0;  // a driver string is sent as it stands
  return run_guarded(stmt, [&] { return my_exec_direct(stmt, *text); });
}

SQLRETURN prepare_entry(SQLHSTMT handle, const void* text, SQLINTEGER length, bool wide) {
  return text_entry(handle, text, length, wide, wide ? "SQLPrepareW" : "SQLPrepare",
                    [](my_statement& stmt, statement_texts& sql) {
                      claim_connection(&stmt);
                      my_close_stmt(&stmt, 1);
                      // Preparing means preparing now: tables may have changed since the
                      // server's statement was made.
                      forget_server_statement(&stmt);
                      if (!sql.kept) {
                        stmt.sql_utf8 = std::move(sql.utf8);
                        stmt.sql_text = std::move(sql.text);
                      }
                      stmt.prepared = 1;
                      return SQLRETURN{SQL_SUCCESS};
                    });
}

SQLRETURN execute_entry(SQLHSTMT handle, output_delivery deliver) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "SQLExecute: statement_handle=%p", handle);
    SQLRETURN rc = SQL_ERROR;
    {
      if (stmt.prepared == 0 || !stmt.sql_text) {
        post_c_error(&stmt, "HY010", 0, nullptr);
      } else {
        rc = execute_application_text(stmt, stmt.sql_utf8, SQL_API_SQLEXECUTE, deliver);
      }
    }
    trace(&stmt, LOG_EXIT, "SQLExecute: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN row_count_entry(SQLHSTMT handle, SQLLEN* row_count) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "SQLRowCount: statement_handle=%p, row_count=%p", handle,
          static_cast<void*>(row_count));
    SQLRETURN rc = SQL_SUCCESS;
    if (row_count == nullptr) {
      post_c_error(&stmt, "HY009", 0, nullptr);
      rc = SQL_ERROR;
    } else {
      *row_count = stmt.row_count_set != 0 ? stmt.row_count : -1;
    }
    trace(&stmt, LOG_EXIT, "SQLRowCount: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN more_results_entry(SQLHSTMT handle) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "SQLMoreResults: statement_handle=%p, more_results=%d", handle,
          stmt.more_results);
    result_wait bounded(&stmt);
    const int r = next_result_set(&stmt);
    const SQLRETURN rc = r == 0 ? SQL_SUCCESS : r == no_more ? SQL_NO_DATA : SQL_ERROR;
    if (r == 0) stmt.data_waiting = 1;
    trace(&stmt, LOG_EXIT, "SQLMoreResults: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN cancel_entry(SQLHSTMT handle) {
  // No lock: SQLCancel must work while another thread runs a call of the statement, and it
  // touches nothing that call uses. The request is counted; the call stops at its next look at
  // the count (HY008), and so does a data-at-execution sequence at its next SQLPutData or
  // SQLParamData. A query of the statement that the call is reading is cancelled on the server
  // as well. Between calls, the request has no effect.
  auto* stmt = checked_handle<my_statement>(handle, MY_STATEMENT_HANDLE);
  if (stmt == nullptr) return SQL_INVALID_HANDLE;
  trace(stmt, LOG_ENTRY, "SQLCancel: statement_handle=%p", handle);
  stmt->cancel_requests.fetch_add(1, std::memory_order_relaxed);
  const SQLRETURN rc = cancel_running_query(stmt) == 0 ? SQL_SUCCESS : SQL_ERROR;
  trace(stmt, LOG_EXIT, "SQLCancel: return value=%d", static_cast<int>(rc));
  return rc;
}

SQLRETURN close_cursor_entry(SQLHSTMT handle) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "SQLCloseCursor: statement_handle=%p", handle);
    const SQLRETURN rc = SQL_SUCCESS;
    my_close_stmt(&stmt, 0);
    my_flush_all_data(&stmt);
    release_ird_records(&stmt);
    trace(&stmt, LOG_EXIT, "SQLCloseCursor: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

void drop_statement(my_statement* stmt) {
  my_connection* conn = stmt->connection;
  {
    std::lock_guard lock(stmt->entry_mutex);
    auto session = lock_session(conn);
    my_close_stmt(stmt, 1);
  }
  // The entry lock is part of the record: it is released before the record goes.
  auto session = lock_session(conn);
  if (conn != nullptr && conn->pg && conn->pg->current_statement == stmt) conn->pg->current_statement = nullptr;
  forget_server_statement(stmt);
  release_statement(stmt);
}

SQLRETURN free_stmt_entry(SQLHSTMT handle, SQLUSMALLINT option) {
  auto* stmt = checked_handle<my_statement>(handle, MY_STATEMENT_HANDLE);
  if (stmt == nullptr) return SQL_INVALID_HANDLE;
  if (option == SQL_DROP) {
    trace(stmt, LOG_ENTRY, "SQLFreeStmt: statement_handle=%p, option=%d", handle,
          static_cast<int>(option));
    my_connection* conn = stmt->connection;
    drop_statement(stmt);
    trace(conn, LOG_EXIT, "SQLFreeStmt: return value=%d", SQL_SUCCESS);
    return SQL_SUCCESS;
  }
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& st) -> SQLRETURN {
    trace(&st, LOG_ENTRY, "SQLFreeStmt: statement_handle=%p, option=%d", handle,
          static_cast<int>(option));
    SQLRETURN rc = SQL_SUCCESS;
    switch (option) {
      case SQL_CLOSE:
        my_close_stmt(&st, 0);
        my_flush_all_data(&st);
        release_ird_records(&st);
        break;
      case SQL_UNBIND:
        st.ard->release_fields();
        st.ard->bookmark = my_var_bookmark_field();
        break;
      case SQL_RESET_PARAMS:
        st.apd->release_fields();
        st.apd->bookmark = my_var_bookmark_field();
        st.params_described = 0;
        break;
      default:
        trace(&st, LOG_ERROR, "SQLFreeStmt: unexpected option=%d", static_cast<int>(option));
        post_c_error(&st, "HY000", 0, "unexpected option %d supplied to SQLFreeStmt",
                     static_cast<int>(option));
        rc = SQL_ERROR;
    }
    trace(&st, LOG_EXIT, "SQLFreeStmt: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN param_data_entry(SQLHSTMT handle, SQLPOINTER* value, output_delivery deliver,
                           positioned_param_data positioned) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "SQLParamData: statement_handle=%p, value=%p", handle, static_cast<void*>(value));
    const SQLRETURN rc = param_data(&stmt, value, deliver, positioned);
    trace(&stmt, LOG_EXIT, "SQLParamData: return value=%d", static_cast<int>(rc));
    return rc;
  });
}

SQLRETURN put_data_entry(SQLHSTMT handle, SQLPOINTER data, SQLLEN length) {
  return with_handle<my_statement>(handle, entry_lock::take, [&](my_statement& stmt) {
    trace(&stmt, LOG_ENTRY, "SQLPutData: statement_handle=%p, data=%p, len=%ld", handle, data,
          static_cast<long>(length));
    const SQLRETURN rc = put_data(&stmt, data, length);
    trace(&stmt, LOG_EXIT, "SQLPutData: return value=%d", static_cast<int>(rc));
    return rc;
  });
}
