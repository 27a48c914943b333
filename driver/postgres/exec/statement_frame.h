// What goes around a statement on the wire in manual-commit mode. The BEGIN that opens a
// transaction block leads the statement's own Query message: when the server refuses the
// BEGIN it skips the rest of the message, so the statement never runs outside the block the
// application asked for. With the StatementRollback key an application's statement inside a
// block also runs under a savepoint of the driver's: a failure rolls back to it, so that the
// statement alone is undone and the block goes on with its earlier work. Without the key a
// failure leaves the block aborted, as the server does: later statements fail with 25P02 and
// a COMMIT is answered with a rollback, until the application ends the transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct diag_record;
struct handle_header;
struct my_connection;

struct statement_frame {
  std::string prefix;              // leads the statement's first message: "BEGIN;" and the savepoint
  bool savepoint_message = false;  // a SAVEPOINT message of its own goes first, in the same write
  bool savepoint = false;          // the statement runs under the savepoint
  bool begins = false;             // the prefix opens the transaction block
};

// The frame of a statement on the connection as it stands now. Only an application's
// statement (`application`) that does not itself work on the transaction (BEGIN, COMMIT,
// SAVEPOINT ...) gets a savepoint, and only when the key asks for one.
statement_frame frame_statement(const my_connection* conn, std::string_view text, bool application);

// The statement's text with the frame's prefix before it and, under the savepoint, its tail.
std::string framed_text(const statement_frame& frame, std::string_view text);

// The SAVEPOINT message that goes before a statement inside an open block. The savepoint is
// set in a message of its own: a text the server cannot parse fails as a whole, and the
// savepoint must stand all the same.
std::string savepoint_text();
// Leads each parameter row after the first: undoes what a failed row before it left (an empty
// savepoint otherwise), so that the rows sent back to back each run on their own.
std::string rollback_to_savepoint_prefix();
// Ends a statement run under the savepoint: releases it (the server skips this after a
// failure); `set_again` sets it anew for the parameter row that follows.
std::string savepoint_tail(bool set_again);

// Tells the connection whether the statement about to be sent runs under the savepoint.
void mark_framed(my_connection* conn, bool savepoint);

// Called once the reply of a statement may be over. When the statement ran under the
// savepoint and its failure left the block aborted, rolls back to the savepoint. True when
// the statement ran under the savepoint and the block goes on (its reply still streaming, or
// over and the block not aborted); false otherwise, and once it has been settled.
bool settle_framed_statement(my_connection* conn);

// Says in the statement's error records that only the statement was undone: in the text of
// the record itself, the one every application shows. With `rows`, only in the records of
// those parameter rows (numbered from 1).
void note_statement_undone(handle_header* h, const std::vector<std::int64_t>& rows = {});
// The same in copies of the records kept for later.
void note_statement_undone(std::vector<diag_record>& records);
