#include "statement_frame.h"

#include <algorithm>

#include "diag.h"
#include "handles.h"
#include "internal_command.h"
#include "postgres_state_machine.h"
#include "protocol_state.h"
#include "sql_statements.h"
#include "trace.h"

namespace {

// A quoted name with a space: no application's savepoint is called so.
constexpr std::string_view savepoint_name = "\"corrimar statement\"";

std::string with_name(std::string_view command) {
  std::string s(command);
  s += savepoint_name;
  return s;
}

}  // namespace

statement_frame frame_statement(const my_connection* conn, std::string_view text, bool application) {
  statement_frame frame;
  if (conn->autocommit != SQL_AUTOCOMMIT_OFF) return frame;
  const protocol_state& pg = *conn->pg;
  frame.begins = pg.transaction_status == 'I';
  frame.savepoint = application && conn->settings.statement_rollback != 0 && pg.transaction_status != 'E' &&
                    !sql::controls_transaction(text, pg.standard_conforming_strings);
  if (frame.begins) frame.prefix = "BEGIN;";
  // A block that begins with the statement has nothing to lose to a text the server cannot
  // parse: the savepoint then shares the BEGIN's message.
  if (frame.savepoint && frame.begins) frame.prefix += savepoint_text() + ";";
  frame.savepoint_message = frame.savepoint && !frame.begins;
  return frame;
}

std::string framed_text(const statement_frame& frame, std::string_view text) {
  std::string framed = frame.prefix;
  framed += text;
  if (frame.savepoint) framed += savepoint_tail(false);
  return framed;
}

std::string savepoint_text() { return with_name("SAVEPOINT "); }

std::string rollback_to_savepoint_prefix() { return with_name("ROLLBACK TO SAVEPOINT ") + ";"; }

std::string savepoint_tail(bool set_again) {
  // On a line of its own: a comment at the end of the statement's text ends with the line.
  std::string tail = with_name("\n;RELEASE SAVEPOINT ");
  if (set_again) tail += ";" + savepoint_text();
  return tail;
}

void mark_framed(my_connection* conn, bool savepoint) { conn->pg->statement_savepoint = savepoint; }

bool settle_framed_statement(my_connection* conn) {
  protocol_state& pg = *conn->pg;
  if (!pg.statement_savepoint) return false;
  if (!reply_complete(pg)) return true;
  pg.statement_savepoint = false;
  if (pg.connection_broken) return false;
  if (pg.transaction_status == 'E') {
    trace(conn, LOG_DETAIL, "the statement failed: rolling back to its savepoint");
    // Its own failure (a savepoint that was never set) leaves the block aborted, and says
    // nothing the statement's error has not said.
    pg.quiet = true;
    run_internal_command(conn, (rollback_to_savepoint_prefix() + with_name("RELEASE SAVEPOINT ")).c_str());
    pg.quiet = false;
  }
  return pg.transaction_status != 'E' && !pg.connection_broken;
}

namespace {

constexpr std::u16string_view undone_note =
    u"; only the failed statement was rolled back (StatementRollback): the transaction goes on with its earlier work";

void note_record(diag_record& r) {
  if (is_error_record(r) && !r.message.units.ends_with(undone_note)) r.message.units += undone_note;
}

}  // namespace

void note_statement_undone(handle_header* h, const std::vector<std::int64_t>& rows) {
  for (diag_record& r : h->errors)
    if (rows.empty() || std::find(rows.begin(), rows.end(), r.row_number) != rows.end()) note_record(r);
}

void note_statement_undone(std::vector<diag_record>& records) {
  for (diag_record& r : records) note_record(r);
}
