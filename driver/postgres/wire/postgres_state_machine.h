// The backend message loop: receives the server's messages through the connection's receive
// buffer, frames them, and dispatches each one to its handler, which updates the protocol state
// and fills the result cache.
//
// Everything here runs on the thread that holds the connection's session lock. The CopyFail
// answer to a CopyInResponse is written under the protocol state's write_mutex, so callers must
// not hold that mutex while they read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct my_connection;
struct my_statement;

// The receive buffer starts at this size and grows for larger messages.
inline constexpr std::size_t receive_buffer_initial_size = 128 * 1024;
// A read is made into at least this much free space whenever the buffered bytes can be moved
// to make it.
inline constexpr std::size_t receive_read_minimum = 64 * 1024;
// A receive buffer grown past this size is given back once it has been emptied.
inline constexpr std::size_t receive_buffer_keep_limit = 4 * 1024 * 1024;
// A DataRow at least this long is not copied into the cache: its values are viewed where they
// arrived.
inline constexpr std::size_t shared_row_threshold = 1024 * 1024;
// The largest length word accepted (it counts itself and the body, not the type byte).
inline constexpr std::uint32_t max_message_length = 0x40000000;

class msg_reader;
struct protocol_state;

// Handlers of the session facts the server reports (during startup and later): server version,
// encoding and standard_conforming_strings; the cancel key. They throw protocol_violation for a
// malformed message.
void handle_parameter_status(protocol_state& pg, msg_reader& body);
void handle_backend_key_data(protocol_state& pg, msg_reader& body);

// The loop itself works on a protocol state alone: no handle records are needed. What it has
// to say (server errors and notices, failures it detects) goes to the state's `report`.
// Reads and dispatches exactly one message: 0 handled, 1 unknown type (skipped), -1 broken.
int read_server_message(protocol_state& pg);
// Receives the values of one buffered row: its column (from 0), its bytes (null for NULL,
// with length -1), blank-padded values already trimmed.
struct row_sink {
  void (*take)(void* context, std::size_t column, const char* data, std::int64_t length);
  void* context;
};
// The fast way to the next row of a streaming fetch: when the next message is a DataRow that
// lies whole in the receive buffer, has `columns` values, belongs to result set `result_set`
// and is short enough to be copied, while no earlier value waits in the cache and nothing is
// logged, its values go straight to `sink` and the message is consumed, with the same checks
// as the message loop's. False (and nothing done) otherwise: the message loop then reads on.
bool take_buffered_row(protocol_state& pg, std::size_t columns, std::int64_t result_set,
                       const row_sink& sink);
// Dispatches one complete message (type byte first, `length` bytes in all).
int parse_server_message(protocol_state& pg, const unsigned char* msg, std::size_t length);
// The reply to the last Query is over (its ReadyForQuery arrived) or the connection is broken.
bool reply_complete(const protocol_state& pg);
// The stream can no longer be trusted: every later read fails at once.
void mark_broken(protocol_state& pg, const char* reason);
// A read or write failed: the stream is broken (mark_broken). When a bound on waiting ended it
// once the session was up, the timeout is reported (HYT01, or 08S01 when the grace after a
// timed-out query's cancel ran out).
void transfer_failed(protocol_state& pg, const char* reason);

// The same on a connection's protocol state:

// Reads and dispatches exactly one message: 0 when it was handled, 1 when its type is unknown
// (it was skipped by its length), -1 when the connection is broken (now or before).
int postgres_server_read_loop(my_connection* conn);

// Dispatches one complete message, type byte first, `length` bytes in all (the length word
// plus one). Same results as postgres_server_read_loop; a malformed message breaks the
// connection.
int parse_buffer_from_server(my_connection* conn, const unsigned char* msg, std::size_t length);

// The connection broke while a reply was still open: the reply ended without its
// ReadyForQuery, so whatever it delivered may be incomplete.
bool reply_cut_short(const my_connection* conn);

// True once the reply to the last Query is over (its ReadyForQuery arrived) or the connection
// is broken.
bool get_command_cycle_complete_flag(const my_connection* conn);
bool get_last_cmd_was_error_status(const my_connection* conn);
// "Server returned error", "Foreign Key Violation", "Unique Value Violation", or null before
// the first ErrorResponse.
const char* get_last_postgres_server_error(const my_connection* conn);

// The stream can no longer be trusted: every later read fails at once.
void mark_connection_broken(my_connection* conn, const char* reason);
