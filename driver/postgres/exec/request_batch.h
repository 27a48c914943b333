// Several Query messages sent back to back on a statement's behalf, their replies read in
// order: the deallocation of prepared statements no longer wanted, the BEGIN of a transaction
// block, a PREPARE, one execution per parameter row, and the statement's result last. A
// bounded number of bytes is in flight at once, so that neither side can block on a full
// socket while the other waits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct my_statement;

enum class reply_use {
  housekeeping,  // DEALLOCATE: the reply is dropped, its errors too
  setup,         // BEGIN, PREPARE: an error is the statement's and everything behind it fails
  row,           // one parameter row: read to its end, rows dropped, error and count kept
  result,        // the statement's result (last): its reply is left open for fetching
};

struct batch_request {
  std::string text;
  reply_use use = reply_use::row;
  std::int64_t row = -1;  // the parameter row it runs (from 1): its diagnostics carry it
  // Its text first rolls back to the statement's savepoint: a failure of the request before
  // it does not carry over to it.
  bool recovers = false;
  // It carries the BEGIN of the transaction block the requests behind it run in: when it
  // fails, they fail with it.
  bool opens_block = false;
  // Nothing behind it is sent before its reply is read, and nothing at all when it failed.
  bool barrier = false;
};

struct reply_outcome {
  bool sent = false;
  bool answered = false;  // its reply was read to the end (a lost connection leaves it unknown)
  bool error = false;    // the server refused it (reported on the statement)
  bool skipped = false;  // it failed only because an earlier request did (not reported)
  bool info = false;     // it succeeded with notices
  std::int64_t count = -1;  // rows affected, when the server said
};

// What a housekeeping request's text starts with, before the statement name.
constexpr std::string_view deallocate_prefix = "DEALLOCATE ";

// Sends the requests and reads their replies; outcomes get one entry per request. When the
// last request is a result, its reply is open afterwards as after send_and_execute (unless it
// was skipped). Deallocations the batch did not send (it was cancelled first) are owed still.
// False when the connection failed (posted on the statement) or the batch was cancelled before
// anything went out.
bool run_batch(my_statement* stmt, const std::vector<batch_request>& requests,
               std::vector<reply_outcome>& outcomes);

// Whether the statement's last error record has this SQLSTATE.
bool last_error_is(const my_statement& stmt, std::string_view sqlstate);

// The DEALLOCATE requests the connection owes for prepared statements no longer wanted (none
// while a transaction block is aborted: they would fail there and are kept for later).
void add_pending_deallocations(my_statement* stmt, std::vector<batch_request>& requests);
