#include "param_exec.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diag.h"
#include "handles.h"
#include "my_string.h"
#include "data_at_execution.h"
#include "param_render.h"
#include "param_values.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "request_batch.h"
#include "sql_parameters.h"
#include "statement_frame.h"
#include "text_encoding.h"
#include "trace.h"

namespace {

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

std::string statement_name(protocol_state& pg) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, ++pg.prepared_names);
  return "corrimar_p" + std::string(digits, r.ptr);
}

// What a statement's text may still add after a value sent in pieces (the markers' other
// values, parentheses), beyond the length of the text itself.
constexpr std::size_t chunk_room = 64 * 1024;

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

// Wide-character data is a whole number of the application's wide characters (2 or 4
// bytes): a byte count that ends inside one is refused (HY090) rather than cut. Pieces sent
// with SQLPutData may split a character between them; their total is checked here.
bool whole_wide_characters(my_statement& stmt, int param, SQLSMALLINT c_type, SQLLEN length) {
  const SQLLEN unit = app_wide_size();
  if (!is_wide(c_type) || length == SQL_NTS || length % unit == 0) return true;
  post_c_error(&stmt, "HY090", 0,
               "parameter %d: %l bytes of wide-character data are not a whole number of %d-byte characters",
               param + 1, static_cast<long long>(length), static_cast<int>(unit));
  return false;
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
  my_statement::pending_value* pending = nullptr;
  if (v.kind == value_kind::at_execution) {
    pending = pending_for(stmt, row, param);
    if (pending == nullptr || pending->null || !pending->supplied) v.kind = value_kind::null;
  }
  if (v.kind == value_kind::bad_length) {
    post_c_error(&stmt, "HY090", 0, "parameter %d has an invalid length", param + 1);
    return false;
  }
  if (v.kind == value_kind::null) {
    out.append("NULL");
    return true;
  }
  const SQLLEN length = pending != nullptr ? static_cast<SQLLEN>(pending->bytes.size()) : v.length;
  if (!whole_wide_characters(stmt, param, c_type, length)) return false;
  const std::size_t start = out.size();
  if (plan.call) out.push_back('(');
  const std::size_t literal = out.size();
  // A value sent in pieces is written chunk by chunk, with room for the rest of the text.
  const render_outcome r =
      pending != nullptr
          ? append_chunked_literal(c_type, pending->bytes, ctx, out, plan.text.size() + chunk_room)
          : append_literal(c_type, v.data, v.length, ctx, out);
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
    out.assign("EXECUTE ");
    out.append(stmt.server_statement);
    for (int i = 0; i < markers; ++i) {
      out.append(i == 0 ? " (" : ",");
      if (!append_parameter(stmt, ctx, plan, plan.first_marked + i, row, out)) return false;
    }
    if (markers > 0) out.push_back(')');
    return true;
  }
  // Each literal is written straight into the text where its marker stands.
  out.clear();
  std::size_t from = 0;
  for (int i = 0; i < markers; ++i) {
    const std::size_t at = plan.facts.markers[static_cast<std::size_t>(i)];
    out.append(plan.text, from, at - from);
    if (!append_parameter(stmt, ctx, plan, plan.first_marked + i, row, out)) return false;
    from = at + 1;
  }
  out.append(plan.text, from);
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

}  // namespace

const text_facts& facts_of(my_statement& stmt, std::string_view text) {
  const bool standard = standard_conforming_strings_of(stmt.connection);
  if (stmt.facts_text != text || stmt.facts_standard_strings != standard) {
    stmt.facts = sql::examine_statement(text, standard);
    stmt.facts_text.assign(text);
    stmt.facts_standard_strings = standard;
  }
  return stmt.facts;
}

namespace {

execution_plan plan_for(my_statement& stmt, std::string_view text) {
  execution_plan plan;
  plan.facts = facts_of(stmt, text);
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

// Whether a parameter sends NULL in every row of the execution.
bool null_in_every_row(const my_descriptor& apd, const desc_field& rec, SQLULEN rows) {
  if (!sends_value(rec)) return false;
  for (SQLULEN row = 0; row < rows; ++row)
    if (!row_ignored(apd, row) && value_of(apd, rec, row).kind != value_kind::null) return false;
  return true;
}

// Whether SQLDescribeParam found the types of the markers of the statement's text.
bool markers_described(const my_statement& stmt) {
  return !stmt.parameter_types.empty() && stmt.sql_text &&
         stmt.parameter_types_text == my_string_to_utf8(stmt.sql_text.get());
}

// The type a parameter is declared with. One that the application bound as the SQL type
// SQLDescribeParam reported for it is declared as the server's type for its place, which
// its column takes, value or NULL (an xid column takes no int8). A NULL in every row needs
// no type where its place gives one. Any other parameter is declared by the SQL type bound.
std::string declaration_of(const my_statement& stmt, bool described, std::size_t marker, const desc_field& rec,
                           SQLULEN rows) {
  if (described && marker < stmt.parameter_types.size()) {
    const my_statement::parameter_type& t = stmt.parameter_types[marker];
    if (t.oid != 0 && !t.name.empty() && t.reported_type != 0 && t.reported_type == rec.target_type) return t.name;
    if (t.oid != 0 && null_in_every_row(*stmt.apd, rec, rows)) return "unknown";
  }
  return declared_server_type(rec);
}

// The PREPARE a prepared-style execution needs first, if any: the statement's server-side
// statement is reused while its text and session are the same. The deallocation of the one it
// replaces goes into `requests`.
std::optional<batch_request> prepare_request(my_statement& stmt, const execution_plan& plan, bool reuse,
                                             std::vector<batch_request>& requests) {
  protocol_state& pg = *stmt.connection->pg;
  // The parameters' types and the text the server prepares.
  std::string types;
  const std::size_t markers = plan.facts.markers.size();
  const bool described = markers_described(stmt);
  for (std::size_t i = 0; i < markers; ++i) {
    const desc_field& rec = stmt.apd->records[static_cast<std::size_t>(plan.first_marked) + i];
    types += i == 0 ? " (" : ",";
    types += declaration_of(stmt, described, i, rec, plan.rows);
  }
  if (markers > 0) types += ")";
  if (reuse && !stmt.server_statement.empty() && stmt.server_statement_session == pg.session_number &&
      stmt.server_statement_text == plan.text && stmt.server_statement_types == types)
    return std::nullopt;
  if (!stmt.server_statement.empty() && stmt.server_statement_session == pg.session_number)
    requests.push_back({std::string(deallocate_prefix) + stmt.server_statement, reply_use::housekeeping});
  stmt.server_statement = statement_name(pg);
  stmt.server_statement_text = plan.text;
  stmt.server_statement_types = types;
  stmt.server_statement_session = pg.session_number;
  const std::string body = types + " AS " + sql::number_markers(plan.text, plan.facts.markers);
  return batch_request{"PREPARE " + stmt.server_statement + body, reply_use::setup};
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

namespace {

// The requests of one execution and which row each one runs.
struct execution_batch {
  std::vector<batch_request> requests;
  std::vector<long> request_of;  // per parameter row: its request, or ignored / refused
  std::size_t rows_sent = 0;
  bool prepares = false;          // a PREPARE is among the requests ...
  std::size_t prepare_index = 0;  // ... at this place
  bool savepoint = false;         // the rows run under the driver's savepoint
  static constexpr long ignored = -2;
  static constexpr long refused = -3;  // its values could not be rendered (posted)
};

// Puts the statement's frame around its requests from `first` on (the PREPARE, if any, and the
// rows): the BEGIN leads the first of them. Without a savepoint a row that carries the BEGIN
// is answered before the next one goes out, since nothing else ties the rows to the block (a
// PREPARE that carries it does: the rows execute what it prepares). Under the savepoint each
// row after the first begins by rolling back to it, which also fails outside a block, and
// each row ends by releasing it, and setting it again for the next row.
void frame_requests(std::vector<batch_request>& requests, std::size_t first, const statement_frame& frame) {
  if (first >= requests.size()) return;
  requests[first].text.insert(0, frame.prefix);
  requests[first].opens_block = frame.begins;
  if (frame.begins && !frame.savepoint && requests[first].use != reply_use::setup && first + 1 < requests.size())
    requests[first].barrier = true;
  if (!frame.savepoint) return;
  bool first_row = true;
  for (std::size_t i = first; i < requests.size(); ++i) {
    batch_request& r = requests[i];
    if (r.use == reply_use::setup) continue;
    if (!first_row) {
      r.text.insert(0, rollback_to_savepoint_prefix());
      r.recovers = true;
    }
    first_row = false;
    r.text += savepoint_tail(i + 1 < requests.size());
  }
}

// Everything one execution sends: the deallocations owed, the savepoint, the PREPARE when the
// server does not hold the statement yet, then one request per parameter row, the last being
// the statement's result; the BEGIN of a manual-commit transaction leads the first that runs
// in it.
execution_batch build_batch(my_statement& stmt, const execution_plan& plan, bool direct) {
  my_connection* conn = stmt.connection;
  protocol_state& pg = *conn->pg;
  execution_batch batch;
  const statement_frame frame = frame_statement(conn, plan.text, true);
  batch.savepoint = frame.savepoint;
  add_pending_deallocations(&stmt, batch.requests);
  // A prepared statement stays prepared on the server while it is executed again; a direct
  // execution prepares afresh (tables may have changed since) and deallocates with the
  // connection's next request.
  std::optional<batch_request> prepare;
  if (plan.style == parameter_style::prepared) prepare = prepare_request(stmt, plan, !direct, batch.requests);
  if (frame.savepoint_message) batch.requests.push_back({savepoint_text(), reply_use::setup});
  const std::size_t first = batch.requests.size();
  batch.prepares = prepare.has_value();
  batch.prepare_index = first;
  if (prepare) batch.requests.push_back(std::move(*prepare));

  narrow_decoder decoder(narrow_character_set(conn));
  literal_context ctx;
  ctx.standard_conforming_strings = pg.standard_conforming_strings;
  ctx.narrow = &decoder;
  batch.request_of.assign(plan.rows, execution_batch::ignored);
  std::string text;
  for (SQLULEN row = 0; row < plan.rows; ++row) {
    if (row_ignored(*stmt.apd, row)) continue;
    const auto number = static_cast<std::int64_t>(row) + 1;
    stmt.diag_row = number;  // a value that cannot be sent is reported for its row
    const bool rendered = row_text(stmt, ctx, plan, row, text);
    stmt.diag_row = -1;
    if (!rendered) {
      batch.request_of[row] = execution_batch::refused;
      continue;
    }
    batch.request_of[row] = static_cast<long>(batch.requests.size());
    batch.requests.push_back({std::move(text), reply_use::row, number});
    ++batch.rows_sent;
  }
  if (batch.rows_sent > 0) batch.requests.back().use = reply_use::result;
  frame_requests(batch.requests, first, frame);
  return batch;
}

struct row_report {
  SQLULEN failed = 0, executed = 0;
  bool info = false;
  bool counted = false;
  std::int64_t total = 0;  // rows affected, summed over the rows that said
};

// Each parameter row's outcome into the status array and the processed count: a row that ran
// succeeded (with or without notices) or failed (a row sent whose answer the lost connection
// kept from the driver counts as failed); one ignored, or never run because an earlier failure
// aborted the transaction block, is unused. When the PREPARE failed, every row did.
row_report report_rows(my_statement& stmt, const execution_plan& plan, const execution_batch& batch,
                       const std::vector<reply_outcome>& outcomes, bool prepare_failed) {
  SQLUSMALLINT* status = stmt.ipd->array_status_ptr;
  row_report report;
  SQLULEN last_processed = 0;
  for (SQLULEN row = 0; row < plan.rows; ++row) {
    SQLUSMALLINT s = SQL_PARAM_UNUSED;
    const long r = batch.request_of[row];
    if (r == execution_batch::refused) {
      s = SQL_PARAM_ERROR;
      ++report.failed;
      last_processed = row + 1;
    } else if (r >= 0) {
      const auto at = static_cast<std::size_t>(r);
      const reply_outcome o = at < outcomes.size() ? outcomes[at] : reply_outcome{};
      if (!o.sent || (o.skipped && !prepare_failed)) {
        s = SQL_PARAM_UNUSED;
        ++report.failed;  // it never ran: an earlier failure stopped it
      } else if (!o.answered || o.error || o.skipped) {
        // Refused, or sent without an answer before the connection was lost: the server may
        // or may not have it, and success is never claimed for what it did not confirm.
        s = SQL_PARAM_ERROR;
        ++report.failed;
        last_processed = row + 1;
      } else {
        s = o.info ? SQL_PARAM_SUCCESS_WITH_INFO : SQL_PARAM_SUCCESS;
        report.info = report.info || o.info;
        ++report.executed;
        last_processed = row + 1;
        if (o.count >= 0) {
          report.total += o.count;
          report.counted = true;
        }
      }
    }
    if (status != nullptr) status[row] = s;
  }
  if (stmt.ipd->rows_processed_ptr != nullptr) *stmt.ipd->rows_processed_ptr = last_processed;
  return report;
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
    stmt->dae_cancel_mark = stmt->cancel_mark;
    return SQL_NEED_DATA;
  }

  const my_descriptor& apd = *stmt->apd;
  if (stmt->ipd->rows_processed_ptr != nullptr) *stmt->ipd->rows_processed_ptr = 0;

  claim_connection(stmt);
  my_close_stmt(stmt, 0);
  if (conn->connected == 0 || pg.connection_broken) {
    post_c_error(stmt, "08S01", 0, "the connection to the server is broken");
    cancel_data_at_execution(stmt);
    return SQL_ERROR;
  }

  const bool direct = function == SQL_API_SQLEXECDIRECT;
  execution_batch batch = build_batch(*stmt, plan, direct);
  const bool any_row = batch.rows_sent > 0;
  std::vector<reply_outcome> outcomes;
  bool connection_ok = true;
  // Whether the rows ran under the savepoint and the block goes on.
  bool block_goes_on = false;
  if (any_row) {
    mark_framed(conn, batch.savepoint);
    connection_ok = run_batch(stmt, batch.requests, outcomes);
    block_goes_on = settle_framed_statement(conn);
  } else {
    // Nothing to execute: the deallocations and the BEGIN wait for the next statement.
    for (const auto& r : batch.requests)
      if (r.use == reply_use::housekeeping) pg.pending_deallocations.push_back(r.text.substr(deallocate_prefix.size()));
    stmt->row_count_set = 1;
    stmt->row_count = 0;
  }
  // The values sent at execution go once this execution is over, unless it is run again (a
  // value long enough to be written chunk by chunk was used up by writing it, and then it
  // cannot be).
  const bool pieces_used_up = std::any_of(stmt->dae_values.begin(), stmt->dae_values.end(),
                                          [](const auto& v) { return v.bytes.used_up(); });
  bool run_again = false;
  const auto values_done = [stmt, &run_again](void*) {
    if (!run_again) cancel_data_at_execution(stmt);
  };
  const std::unique_ptr<void, decltype(values_done)> values_guard(stmt, values_done);
  // A PREPARE that failed, or that a cancel kept from running, left no statement on the server.
  const bool prepare_failed = batch.prepares && (outcomes.size() <= batch.prepare_index ||
                                                 !outcomes[batch.prepare_index].answered ||
                                                 outcomes[batch.prepare_index].error);
  if (prepare_failed) {
    // The server holds no statement under the name.
    stmt->server_statement.clear();
    stmt->server_statement_text.clear();
  }
  if (direct) forget_server_statement(stmt);
  const row_report report = report_rows(*stmt, plan, batch, outcomes, prepare_failed && any_row);
  // A statement whose result has columns reports -1 (its rows are still to be read);
  // otherwise the sum of what every row changed.
  if (any_row && connection_ok && stmt->ird->visible_count == 0) stmt->row_count = report.counted ? report.total : -1;
  const SQLULEN failed = report.failed, executed = report.executed;
  bool info = report.info;

  if (!connection_ok) return SQL_ERROR;
  // A statement kept prepared on the server fails once the tables it reads have changed the
  // columns it returns. Outside a transaction block nothing is lost: prepare it afresh.
  if (may_retry && !pieces_used_up && !batch.prepares && plan.style == parameter_style::prepared &&
      failed > 0 && executed == 0 && pg.transaction_status == 'I' && last_error_is(*stmt, "0A000")) {
    trace(stmt, LOG_DETAIL, "execute_with_parameters: preparing again after a change of the result's columns");
    clear_errors(stmt);
    forget_server_statement(stmt);
    run_again = true;
    return execute_rows(stmt, text, function, deliver, false);
  }
  if (block_goes_on) {
    std::vector<std::int64_t> undone;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
      if (outcomes[i].error) undone.push_back(batch.requests[i].row);
    if (!undone.empty()) note_statement_undone(stmt, undone);
  }
  // A failure that aborted the application's transaction block took every row before it
  // along: the execution failed. The block stays aborted until the application ends it.
  if (failed > 0 && conn->autocommit == SQL_AUTOCOMMIT_OFF && !block_goes_on && pg.transaction_status == 'E')
    return SQL_ERROR;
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

