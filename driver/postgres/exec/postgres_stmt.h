// Statement execution: sending a statement's text and setting the statement up to read the
// reply, describing its result sets and closing the cursor. The rows of the reply are read
// through the row pipeline (row_pipeline.h), which comes with this header.
#pragma once

#include <cstdint>
#include <string_view>

#include "handles.h"
#include "odbc.h"
#include "row_pipeline.h"

struct my_connection;
struct my_statement;
struct protocol_state;
struct my_string;

// Whose statement a text is: an application's statement may run under the driver's savepoint
// (StatementRollback, see statement_frame.h); the driver's own (catalog queries, its
// statements for positioned changes) never do.
enum class statement_origin { driver, application };

// Executes a text on a statement (no parameters): closes its cursor, sends the Query (led by
// "BEGIN" in manual-commit mode when a transaction must start) and describes result set 1.
// Returns an ODBC return code; diagnostics are on the statement.
SQLRETURN my_exec_direct(my_statement* stmt, const my_string& sql);
SQLRETURN my_exec_direct_utf8(my_statement* stmt, std::string_view sql,
                              statement_origin origin = statement_origin::driver);

// Whether a text can go out as a Query: no zero byte, not too long, the connection usable
// (else posted on stmt).
bool sendable_text(my_statement* stmt, std::string_view sql);
// Whether the text can go out in the session's client_encoding (not UTF-8); posts 22P05 for a
// character the encoding cannot represent, HYC00 while the encoding is one the driver does not
// convert.
bool fits_session_encoding(my_statement* stmt, protocol_state& pg, std::string_view sql);
// Sets the statement up for a new reply: everything of the last one forgotten, the connection's
// reply now the statement's.
void begin_statement_reply(my_statement* stmt);
// Reads the statement's open reply until the first row value is cached or the reply is over,
// then describes result set 1 and sets the row count. 0, or -1 on a read failure or a server
// error.
int read_statement_reply(my_statement* stmt);

// Bounds the waits of one statement call for the statement's own result (executing, fetching,
// reading the rest of a value, moving to the next result set, a catalog query): the query
// timeout (SQL_ATTR_QUERY_TIMEOUT) bounds them together, counted from the start of the call,
// and the connection timeout does not apply. When the query timeout passes the statement is
// cancelled on the server; a call that ends with an error then reports HYT00 too. A scope
// inside another one's call leaves the outer one in charge. Costs nothing without timeouts.
class result_wait {
 public:
  explicit result_wait(my_statement* stmt) {
    if (stmt->connection->pg && (stmt->attrs.query_timeout != 0 || stmt->connection->connection_timeout_attr != 0))
      begin(stmt);
  }
  ~result_wait() {
    if (stmt_ != nullptr) end();
  }
  result_wait(const result_wait&) = delete;
  result_wait& operator=(const result_wait&) = delete;

 private:
  void begin(my_statement* stmt);
  void end();
  my_statement* stmt_ = nullptr;
  bool lifted_before_ = false;
};

// Sends one complete Query message for `sql` (UTF-8) and reads until the first row value is
// cached or the reply is over, then describes result set 1 in the IRD. 0, or -1 on a send or
// read failure or a server error.
int send_and_execute(my_statement* stmt, std::string_view sql);

// Closes the cursor: drains the reply (cancelling it first when it is still streaming),
// discards local rows; with `unprepare` also forgets the prepared text.
int my_close_stmt(my_statement* stmt, int unprepare);
// Forgets the rows a cursor kept of its result set: those of a scrollable cursor, those of the
// current rowset, and what positioned updates knew of them.
void forget_cursor_rows(my_statement* stmt);
// Empties the IRD records' stored values.
void my_flush_all_data(my_statement* stmt);
// Releases the IRD's records when the cursor is closed (count, visible count, described 0).
void release_ird_records(my_statement* stmt);
// Describes result set `n` of the cache in the IRD.
void describe_result_set(my_statement* stmt, std::int64_t n);

bool stop_cancelled_fetch_now(my_statement* stmt);
// When SQLCancel was called during the statement's running fetch (even while it waited for the
// session): what the server still sends is cancelled (a CancelRequest when
// the reply is still arriving) and drained, the cursor is closed, and HY008 is posted. True
// when it did so: the call then returns SQL_ERROR. The same when SQLCancel stopped the query
// of the cursor on the server during an earlier fetch. Without a cancel this is two relaxed
// loads.
inline bool stop_cancelled_fetch(my_statement* stmt) {
  return (cancel_requested(*stmt) || stmt->query_cancelled.load(std::memory_order_relaxed)) &&
         stop_cancelled_fetch_now(stmt);
}

// SQLCancel's work on the server: when the session runs a query of `stmt` that a call of the
// statement is reading, a CancelRequest stops it, and the lock on the session's requests is
// held until the server has taken it. Anything else is left to the call's own look at the
// request. 0 unless a CancelRequest failed.
int cancel_running_query(my_statement* stmt);

// Sends a CancelRequest for the connection's running statement on a second, short-lived
// connection built from the first one's own settings. 0 when sent, -1 otherwise.
int send_reset(my_connection* conn);
