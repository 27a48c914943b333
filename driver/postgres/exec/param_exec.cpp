#include "param_exec.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "diag.h"
#include "handles.h"
#include "internal_command.h"
#include "my_string.h"
#include "param_render.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "request_batch.h"
#include "sql_parameters.h"
#include "text_encoding.h"
#include "trace.h"

namespace {

constexpr std::string_view deallocate_prefix = "DEALLOCATE ";

bool is_data_at_exec(SQLLEN indicator) {
  return indicator == SQL_DATA_AT_EXEC || indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

bool sends_value(const desc_field& rec) {
  return rec.param_type != SQL_PARAM_OUTPUT && rec.param_type != SQL_PARAM_OUTPUT_STREAM;
}

bool receives_value(const desc_field& rec) {
  return rec.param_type == SQL_PARAM_OUTPUT || rec.param_type == SQL_PARAM_INPUT_OUTPUT;
}

bool is_character(SQLSMALLINT c_type) {
  return c_type == SQL_C_CHAR || c_type == SQL_VARCHAR || c_type == SQL_LONGVARCHAR ||
         c_type == SQL_C_WCHAR || c_type == SQL_WVARCHAR || c_type == SQL_WLONGVARCHAR;
}

bool is_wide(SQLSMALLINT c_type) {
  return c_type == SQL_C_WCHAR || c_type == SQL_WVARCHAR || c_type == SQL_WLONGVARCHAR;
}

// Bytes bound as binary SQL data are bytea to the server: an untyped literal would be taken
// for text wherever the statement does not say otherwise.
bool is_binary_sql_type(const desc_field& rec) {
  return rec.target_type == SQL_BINARY || rec.target_type == SQL_VARBINARY ||
         rec.target_type == SQL_LONGVARBINARY;
}

bool is_variable_size(SQLSMALLINT c_type) { return is_character(c_type) || c_type == SQL_C_BINARY; }

// Where the value of one parameter row lives, by the binding's layout: column-wise arrays step
// by the element size (the buffer length for character and binary data, the type's size for
// the others) and by SQLLEN for the length arrays; row-wise binding steps by the row size;
// the bind offset moves everything.
struct value_place {
  const char* data = nullptr;
  SQLLEN* indicator = nullptr;
  SQLLEN* octet_length = nullptr;
};

template <class T>
T* stepped(T* base, SQLLEN offset, SQLULEN row, SQLULEN step) {
  if (base == nullptr) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(base) + static_cast<std::uintptr_t>(offset) + row * step;
  return reinterpret_cast<T*>(address);
}

value_place place_of(const my_descriptor& apd, const desc_field& rec, SQLULEN row) {
  const SQLLEN offset = apd.bind_offset_ptr != nullptr ? *apd.bind_offset_ptr : 0;
  const SQLULEN row_size = apd.bind_type;  // 0: column-wise
  value_place p;
  const SQLULEN element = row_size != 0 ? row_size : static_cast<SQLULEN>(std::max<SQLLEN>(rec.octet_length, 0));
  p.data = stepped(static_cast<const char*>(rec.data_ptr), offset, row, element);
  const SQLULEN length_step = row_size != 0 ? row_size : sizeof(SQLLEN);
  p.indicator = stepped(rec.indicator_ptr, offset, row, length_step);
  p.octet_length = stepped(rec.octet_length_ptr, offset, row, length_step);
  return p;
}

enum class value_kind { null, data, at_execution, bad_length };

struct param_value {
  value_kind kind = value_kind::null;
  const void* data = nullptr;
  SQLLEN length = 0;
};

// The value of one parameter in one parameter row. NULL only for SQL_NULL_DATA or a null data
// pointer. Without a length, character data is measured to its terminator, binary data by its
// buffer length.
param_value value_of(const my_descriptor& apd, const desc_field& rec, SQLULEN row) {
  const value_place p = place_of(apd, rec, row);
  param_value v;
  if (p.indicator != nullptr && *p.indicator == SQL_NULL_DATA) return v;
  if (p.indicator != nullptr && is_data_at_exec(*p.indicator)) {
    v.kind = value_kind::at_execution;
    return v;
  }
  if (p.data == nullptr) return v;
  v.kind = value_kind::data;
  v.data = p.data;
  const auto c_type = static_cast<SQLSMALLINT>(rec.concise_type);
  const SQLLEN* length = p.octet_length != nullptr ? p.octet_length : p.indicator;
  if (length != nullptr)
    v.length = *length;
  else
    v.length = is_character(c_type) ? SQL_NTS : rec.octet_length;
  if (v.length == SQL_NTS && !is_character(c_type)) v.length = rec.octet_length;
  if (v.length < 0 && v.length != SQL_NTS) v.kind = value_kind::bad_length;
  return v;
}

// How the markers of the text get their values.
enum class parameter_style {
  prepared,  // a server-side prepared statement, one EXECUTE per row
  in_place,  // literals written where the markers stand (calls, statements the server cannot prepare)
};

// One execution's view of the statement: its text, markers and the parameters behind them.
struct execution_plan {
  std::string text;  // as sent (a row limit added)
  sql::statement_facts facts;
  parameter_style style = parameter_style::prepared;
  bool call = false;
  int first_marked = 0;  // parameter (0-based) of the first marker: 1 for {?= call}
  int parameters = 0;    // parameters taking part
  SQLULEN rows = 1;
};

bool row_ignored(const my_descriptor& apd, SQLULEN row) {
  return apd.array_status_ptr != nullptr && apd.array_status_ptr[row] == SQL_PARAM_IGNORE;
}

std::string statement_name(protocol_state& pg) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, ++pg.prepared_names);
  return "corrimar_p" + std::string(digits, r.ptr);
}

// Reports a value that cannot be rendered.
void post_render_failure(my_statement& stmt, render_outcome r, int param, SQLSMALLINT c_type) {
  const char* text = "parameter %d: the value cannot be sent (C type %d)";
  switch (r) {
    case render_outcome::unsupported: post_c_error(&stmt, "HYC00", 0, text, param + 1, c_type); break;
    case render_outcome::not_convertible: post_c_error(&stmt, "22018", 0, text, param + 1, c_type); break;
    case render_outcome::out_of_range: post_c_error(&stmt, "22003", 0, text, param + 1, c_type); break;
    case render_outcome::bad_datetime: post_c_error(&stmt, "22007", 0, text, param + 1, c_type); break;
    case render_outcome::ok: break;
  }
}

// The value of a data-at-execution parameter, once supplied.
const my_statement::pending_value* pending_for(const my_statement& stmt, SQLULEN row, int param) {
  for (const auto& v : stmt.dae_values)
    if (v.row == static_cast<std::int64_t>(row) && v.param == param) return &v;
  return nullptr;
}

// Appends the literal of parameter `param` in row `row` to out; false with a diagnostic.
bool append_parameter(my_statement& stmt, const literal_context& ctx, const execution_plan& plan,
                      int param, SQLULEN row, std::string& out) {
  const my_descriptor& apd = *stmt.apd;
  const desc_field& rec = apd.records[static_cast<std::size_t>(param)];
  const auto c_type = static_cast<SQLSMALLINT>(rec.concise_type);
  if (!sends_value(rec)) {
    out.append("NULL");
    return true;
  }
  param_value v = value_of(apd, rec, row);
  if (v.kind == value_kind::at_execution) {
    const auto* pending = pending_for(stmt, row, param);
    if (pending == nullptr || pending->null || !pending->supplied) {
      v.kind = value_kind::null;
    } else {
      v.kind = value_kind::data;
      v.data = pending->bytes.data();
      v.length = static_cast<SQLLEN>(pending->bytes.size());
    }
  }
  if (v.kind == value_kind::bad_length) {
    post_c_error(&stmt, "HY090", 0, "parameter %d has an invalid length", param + 1);
    return false;
  }
  if (v.kind == value_kind::null) {
    out.append("NULL");
    return true;
  }
  const std::size_t start = out.size();
  if (plan.call) out.push_back('(');
  const std::size_t literal = out.size();
  const render_outcome r = append_literal(c_type, v.data, v.length, ctx, out);
  if (r != render_outcome::ok) {
    out.resize(start);
    post_render_failure(stmt, r, param, c_type);
    return false;
  }
  if (plan.style == parameter_style::in_place && is_binary_sql_type(rec)) out.append("::bytea");
  if (plan.call) {
    out.push_back(')');
  } else if (plan.style == parameter_style::in_place && out.size() > literal && out[literal] == '-') {
    // "-" written after a "-" in the text would start a comment.
    out.insert(literal, 1, '(');
    out.push_back(')');
  }
  return true;
}

// The text that executes one parameter row.
bool row_text(my_statement& stmt, const literal_context& ctx, const execution_plan& plan, SQLULEN row,
              std::string& out) {
  const int markers = static_cast<int>(plan.facts.markers.size());
  if (plan.style == parameter_style::prepared) {
    out = "EXECUTE " + stmt.server_statement;
    for (int i = 0; i < markers; ++i) {
      out.append(i == 0 ? " (" : ",");
      if (!append_parameter(stmt, ctx, plan, plan.first_marked + i, row, out)) return false;
    }
    if (markers > 0) out.push_back(')');
    return true;
  }
  std::vector<std::string> literals(static_cast<std::size_t>(markers));
  for (int i = 0; i < markers; ++i)
    if (!append_parameter(stmt, ctx, plan, plan.first_marked + i, row, literals[static_cast<std::size_t>(i)]))
      return false;
  out = sql::replace_markers(plan.text, plan.facts.markers, literals);
  return true;
}

// Checks the bindings before anything is sent: every parameter that takes part is bound and
// of a type that can be sent.
bool bindings_complete(my_statement& stmt, const execution_plan& plan) {
  const my_descriptor& apd = *stmt.apd;
  if (apd.count() < plan.parameters) {
    post_c_error(&stmt, "07002", 0, nullptr);
    return false;
  }
  for (int p = 0; p < plan.parameters; ++p) {
    const desc_field& rec = apd.records[static_cast<std::size_t>(p)];
    if (rec.data_ptr == nullptr && rec.indicator_ptr == nullptr) {
      post_c_error(&stmt, "07002", 0, "parameter %d is not bound", p + 1);
      return false;
    }
    if (sends_value(rec) && !renderable_c_type(static_cast<SQLSMALLINT>(rec.concise_type))) {
      post_c_error(&stmt, "HYC00", 0, "parameter %d: values of C type %d cannot be sent", p + 1,
                   rec.concise_type);
      return false;
    }
  }
  return true;
}

// Collects the data-at-execution values the rows ask for. True when there are any.
bool collect_data_at_execution(my_statement& stmt, const execution_plan& plan) {
  const my_descriptor& apd = *stmt.apd;
  stmt.dae_values.clear();
  for (SQLULEN row = 0; row < plan.rows; ++row) {
    if (row_ignored(apd, row)) continue;
    for (int p = 0; p < plan.parameters; ++p) {
      const desc_field& rec = apd.records[static_cast<std::size_t>(p)];
      if (!sends_value(rec)) continue;
      if (value_of(apd, rec, row).kind != value_kind::at_execution) continue;
      my_statement::pending_value v;
      v.row = static_cast<std::int64_t>(row);
      v.param = p;
      stmt.dae_values.push_back(std::move(v));
    }
  }
  return !stmt.dae_values.empty();
}

execution_plan plan_for(my_statement& stmt, std::string_view text) {
  const protocol_state& pg = *stmt.connection->pg;
  const bool standard = pg.standard_conforming_strings;
  execution_plan plan;
  plan.facts = sql::examine_statement(text, standard);
  plan.text.assign(text);
  const SQLULEN max_rows = stmt.attrs.max_rows;
  if (max_rows != 0 && plan.facts.single_statement && !plan.facts.has_row_limit &&
      sql::row_limit_applies(plan.facts.keyword))
    plan.text = sql::with_row_limit(text, plan.facts.code_end, max_rows);
  plan.call = stmt.call_escape != 0 || plan.facts.keyword == "call";
  plan.first_marked = stmt.call_escape == 2 ? 1 : 0;
  plan.parameters = static_cast<int>(plan.facts.markers.size()) + plan.first_marked;
  const bool preparable = sql::preparable_keyword(plan.facts.keyword) && plan.facts.single_statement;
  plan.style = preparable && stmt.call_escape != 1 ? parameter_style::prepared : parameter_style::in_place;
  plan.rows = std::max<SQLULEN>(1, stmt.apd->array_size);
  return plan;
}

// The PREPARE a prepared-style execution needs first, if any: the statement's server-side
// statement is reused while its text and session are the same.
void add_prepare(my_statement& stmt, const execution_plan& plan, bool reuse,
                 std::vector<batch_request>& requests) {
  protocol_state& pg = *stmt.connection->pg;
  // The parameters' types and the text the server prepares: the server infers each type from
  // where its marker stands, except for binary data.
  std::string body;
  const std::size_t markers = plan.facts.markers.size();
  for (std::size_t i = 0; i < markers; ++i) {
    const desc_field& rec = stmt.apd->records[static_cast<std::size_t>(plan.first_marked) + i];
    body += i == 0 ? " (" : ",";
    body += is_binary_sql_type(rec) ? "bytea" : "unknown";
  }
  if (markers > 0) body += ")";
  body += " AS ";
  body += sql::number_markers(plan.text, plan.facts.markers);
  if (reuse && !stmt.server_statement.empty() && stmt.server_statement_session == pg.session_number &&
      stmt.server_statement_text == body)
    return;
  if (!stmt.server_statement.empty() && stmt.server_statement_session == pg.session_number)
    requests.push_back({std::string(deallocate_prefix) + stmt.server_statement, reply_use::housekeeping});
  stmt.server_statement = statement_name(pg);
  stmt.server_statement_text = body;
  stmt.server_statement_session = pg.session_number;
  requests.push_back({"PREPARE " + stmt.server_statement + body, reply_use::setup});
}

}  // namespace

void forget_server_statement(my_statement* stmt) {
  if (stmt->server_statement.empty()) return;
  my_connection* conn = stmt->connection;
  if (conn != nullptr && conn->pg && stmt->server_statement_session == conn->pg->session_number &&
      conn->connected != 0)
    conn->pg->pending_deallocations.push_back(stmt->server_statement);
  stmt->server_statement.clear();
  stmt->server_statement_text.clear();
}

void cancel_data_at_execution(my_statement* stmt) {
  stmt->dae_function = 0;
  stmt->dae_current = -1;
  stmt->dae_values.clear();
}

namespace {

// Whether the statement's last error record has this SQLSTATE.
bool last_error_is(const my_statement& stmt, std::string_view sqlstate) {
  for (auto r = stmt.errors.rbegin(); r != stmt.errors.rend(); ++r)
    if (is_error_record(*r)) return my_string_to_utf8(&r->sqlstate) == sqlstate;
  return false;
}

SQLRETURN execute_rows(my_statement* stmt, std::string_view text, int function, output_delivery deliver,
                       bool may_retry) {
  my_connection* conn = stmt->connection;
  protocol_state& pg = *conn->pg;
  const bool completing = stmt->dae_function != 0;
  execution_plan plan = plan_for(*stmt, text);
  trace(stmt, LOG_DETAIL, "execute_with_parameters: markers=%d, rows=%d, %s", static_cast<int>(plan.facts.markers.size()),
        static_cast<int>(plan.rows), plan.style == parameter_style::prepared ? "prepared" : "in place");
  if (!bindings_complete(*stmt, plan)) return SQL_ERROR;
  if (!completing && collect_data_at_execution(*stmt, plan)) {
    stmt->dae_function = function;
    stmt->dae_current = -1;
    return SQL_NEED_DATA;
  }

  const my_descriptor& apd = *stmt->apd;
  SQLUSMALLINT* status = stmt->ipd->array_status_ptr;
  SQLULEN* processed = stmt->ipd->rows_processed_ptr;
  if (processed != nullptr) *processed = 0;

  claim_connection(stmt);
  my_close_stmt(stmt, 0);
  if (conn->connected == 0 || pg.connection_broken) {
    post_c_error(stmt, "08S01", 0, "the connection to the server is broken");
    cancel_data_at_execution(stmt);
    return SQL_ERROR;
  }

  std::vector<batch_request> requests;
  add_pending_deallocations(stmt, requests);
  if (conn->autocommit == SQL_AUTOCOMMIT_OFF && pg.transaction_status == 'I')
    requests.push_back({"BEGIN", reply_use::setup});
  const std::size_t setup_requests = requests.size();
  // A prepared statement stays prepared on the server while it is executed again; a direct
  // execution prepares afresh (tables may have changed since) and deallocates with the
  // connection's next request.
  const bool direct = function == SQL_API_SQLEXECDIRECT;
  if (plan.style == parameter_style::prepared) add_prepare(*stmt, plan, !direct, requests);
  // Where the PREPARE stands among the requests, when one is needed.
  const bool prepares = requests.size() > setup_requests && requests.back().use == reply_use::setup;
  const std::size_t prepare_index = requests.size() - 1;

  narrow_decoder decoder(narrow_character_set(conn));
  literal_context ctx;
  ctx.standard_conforming_strings = pg.standard_conforming_strings;
  ctx.narrow = &decoder;

  // Row r's request, or -1 for rows ignored (-2) or refused before sending (-3).
  constexpr long ignored = -2, refused = -3;
  std::vector<long> request_of(plan.rows, ignored);
  std::string text_of_row;
  for (SQLULEN row = 0; row < plan.rows; ++row) {
    if (row_ignored(apd, row)) continue;
    if (!row_text(*stmt, ctx, plan, row, text_of_row)) {
      request_of[row] = refused;
      continue;
    }
    request_of[row] = static_cast<long>(requests.size());
    requests.push_back({std::move(text_of_row), reply_use::row});
  }
  const bool any_row = std::any_of(request_of.begin(), request_of.end(), [](long r) { return r >= 0; });
  if (any_row) requests.back().use = reply_use::result;

  std::vector<reply_outcome> outcomes;
  bool connection_ok = true;
  if (any_row) {
    connection_ok = run_batch(stmt, requests, outcomes);
  } else {
    // Nothing to execute: the housekeeping and the BEGIN may wait for the next statement.
    for (const auto& r : requests)
      if (r.use == reply_use::housekeeping) pg.pending_deallocations.push_back(r.text.substr(deallocate_prefix.size()));
    stmt->row_count_set = 1;
    stmt->row_count = 0;
  }
  cancel_data_at_execution(stmt);
  if (prepares && (outcomes.size() <= prepare_index || outcomes[prepare_index].error)) {
    // The server holds no statement under the name.
    stmt->server_statement.clear();
    stmt->server_statement_text.clear();
  }

  if (direct) forget_server_statement(stmt);

  // Per-row outcome: statuses, the processed count and the summed row count.
  const bool prepare_failed = prepares && prepare_index < outcomes.size() && outcomes[prepare_index].error;
  SQLULEN failed = 0, executed = 0, last_processed = 0;
  std::int64_t total = 0;
  bool counted = false, info = false;
  for (SQLULEN row = 0; row < plan.rows; ++row) {
    SQLUSMALLINT s = SQL_PARAM_UNUSED;
    const long r = request_of[row];
    if (r == refused) {
      s = SQL_PARAM_ERROR;
      ++failed;
      last_processed = row + 1;
    } else if (r >= 0) {
      const reply_outcome& o = static_cast<std::size_t>(r) < outcomes.size() ? outcomes[static_cast<std::size_t>(r)]
                                                                             : reply_outcome{};
      if (!o.sent || (o.skipped && !prepare_failed)) {
        s = SQL_PARAM_UNUSED;
      } else if (o.error || o.skipped) {
        s = SQL_PARAM_ERROR;
        ++failed;
        last_processed = row + 1;
      } else {
        s = o.info ? SQL_PARAM_SUCCESS_WITH_INFO : SQL_PARAM_SUCCESS;
        info = info || o.info;
        ++executed;
        last_processed = row + 1;
        if (o.count >= 0) {
          total += o.count;
          counted = true;
        }
      }
    }
    if (s == SQL_PARAM_UNUSED && r >= 0) ++failed;  // never ran: an earlier failure stopped it
    if (status != nullptr) status[row] = s;
  }
  if (processed != nullptr) *processed = last_processed;
  // A statement whose result has columns reports -1 (its rows are still to be read);
  // otherwise the sum of what every row changed.
  if (any_row && connection_ok && stmt->ird->visible_count == 0) stmt->row_count = counted ? total : -1;

  if (!connection_ok) return SQL_ERROR;
  // A statement kept prepared on the server fails once the tables it reads have changed the
  // columns it returns. Outside a transaction block nothing is lost: prepare it afresh.
  if (may_retry && !completing && !prepares && plan.style == parameter_style::prepared &&
      failed > 0 && executed == 0 && pg.transaction_status == 'I' && last_error_is(*stmt, "0A000")) {
    trace(stmt, LOG_DETAIL, "execute_with_parameters: preparing again after a change of the result's columns");
    clear_errors(stmt);
    forget_server_statement(stmt);
    return execute_rows(stmt, text, function, deliver, false);
  }
  if (failed > 0 && conn->autocommit == SQL_AUTOCOMMIT_OFF && pg.transaction_status == 'E') {
    // The failure aborted the application's transaction block, and with it every row before:
    // end the block (the next statement opens a new one) and report the execution as failed.
    read_to_end(stmt);
    run_internal_command(conn, "ROLLBACK");
    return SQL_ERROR;
  }
  if (executed == 0 && failed > 0) return SQL_ERROR;
  if (executed > 0 && deliver != nullptr) {
    bool outputs = false;
    for (int p = 0; p < plan.parameters; ++p) outputs = outputs || receives_value(apd.records[static_cast<std::size_t>(p)]);
    if (outputs && stmt->ird->visible_count > 0) {
      const SQLRETURN rc = deliver(stmt);
      if (!SQL_SUCCEEDED(rc)) return rc;
      info = info || rc == SQL_SUCCESS_WITH_INFO;
    }
  }
  if (failed > 0 || info || get_msg_count(stmt) > 0) return SQL_SUCCESS_WITH_INFO;
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN execute_with_parameters(my_statement* stmt, std::string_view text, int function,
                                  output_delivery deliver) {
  return execute_rows(stmt, text, function, deliver, true);
}

SQLRETURN param_data(my_statement* stmt, SQLPOINTER* value, output_delivery deliver) {
  if (stmt->dae_function == 0) {
    post_c_error(stmt, "HY010", 0, nullptr);
    return SQL_ERROR;
  }
  // The values are asked for in order, each once; a value that got no SQLPutData is NULL.
  const auto next = static_cast<std::size_t>(stmt->dae_current + 1);
  if (next < stmt->dae_values.size()) {
    const auto& v = stmt->dae_values[next];
    stmt->dae_current = static_cast<std::int32_t>(next);
    const desc_field& rec = stmt->apd->records[static_cast<std::size_t>(v.param)];
    if (value != nullptr)
      *value = const_cast<char*>(place_of(*stmt->apd, rec, static_cast<SQLULEN>(v.row)).data);
    if (stmt->ipd->rows_processed_ptr != nullptr) *stmt->ipd->rows_processed_ptr = static_cast<SQLULEN>(v.row) + 1;
    return SQL_NEED_DATA;
  }
  // Every value is there: run the execution that asked for them.
  const std::string text = stmt->sql_text ? my_string_to_utf8(stmt->sql_text.get()) : std::string();
  const int function = stmt->dae_function;
  stmt->dae_current = -1;
  SQLRETURN rc = execute_with_parameters(stmt, text, function, deliver);
  cancel_data_at_execution(stmt);
  return rc;
}

SQLRETURN put_data(my_statement* stmt, SQLPOINTER data, SQLLEN length) {
  if (stmt->dae_function == 0 || stmt->dae_current < 0) {
    post_c_error(stmt, "HY010", 0, nullptr);
    return SQL_ERROR;
  }
  auto& v = stmt->dae_values[static_cast<std::size_t>(stmt->dae_current)];
  const desc_field& rec = stmt->apd->records[static_cast<std::size_t>(v.param)];
  const auto c_type = static_cast<SQLSMALLINT>(rec.concise_type);
  if (length == SQL_NULL_DATA) {
    if (!v.bytes.empty()) {
      post_c_error(stmt, "HY011", 0, "a value sent in pieces cannot become NULL");
      return SQL_ERROR;
    }
    v.null = true;
    v.supplied = true;
    return SQL_SUCCESS;
  }
  if (v.null) {
    post_c_error(stmt, "HY011", 0, "the value was already sent as NULL");
    return SQL_ERROR;
  }
  if (!is_variable_size(c_type)) {
    // A number, date or the like comes whole, in one call, with its type's size.
    if (v.supplied) {
      post_c_error(stmt, "HY019", 0, nullptr);
      return SQL_ERROR;
    }
    length = rec.octet_length;
  } else if (length == SQL_NTS) {
    if (data == nullptr) {
      length = 0;
    } else if (is_wide(c_type)) {
      const auto* units = static_cast<const SQLWCHAR*>(data);
      SQLLEN n = 0;
      while (units[n] != 0) ++n;
      length = n * static_cast<SQLLEN>(sizeof(SQLWCHAR));
    } else if (is_character(c_type)) {
      length = static_cast<SQLLEN>(std::strlen(static_cast<const char*>(data)));
    } else {
      post_c_error(stmt, "HY090", 0, nullptr);
      return SQL_ERROR;
    }
  }
  if (length < 0) {
    post_c_error(stmt, "HY090", 0, nullptr);
    return SQL_ERROR;
  }
  if (length > 0 && data == nullptr) {
    post_c_error(stmt, "HY009", 0, nullptr);
    return SQL_ERROR;
  }
  v.bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(length));
  v.supplied = true;
  return SQL_SUCCESS;
}
