// The protocol engine's per-connection state: transport, receive buffer, protocol flags,
// authentication exchange, server parameters, character-set converters and the result cache.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mapped_block.h"
#include "result_cache.h"
#include "session_encoding.h"
#include "text_encoding.h"
#include "transport.h"
#include "wire.h"

struct my_statement;

// The SCRAM-SHA-256 exchange in progress.
struct scram_exchange {
  std::string client_nonce;
  std::string client_first_bare;
  std::string server_first;
  std::string auth_message;
  std::string channel_binding;  // value of the c= attribute: Base64 of GS2 header (+ cert hash)
  bool channel_binding_used = false;
  unsigned char salted_password[32] = {};
  bool server_verified = false;  // the server signature matched
  bool active = false;
  bool failed = false;  // abandoned after a bad server message: no AuthenticationOk may follow
};

struct my_connection;
struct my_statement;
struct handle_header;

// What the message loop has to say: the server's errors and notices, and failures it detects
// itself (driver_error: `sqlstate` is the driver's SQLSTATE, `text` its detail).
struct server_report {
  enum class kind { error, notice, driver_error } what;
  std::string severity;
  std::string sqlstate;
  std::string text;
};

struct protocol_state {
  pg_transport transport;

  // receive buffer: whole messages are parsed from [rx_begin, rx_end)
  mapped_block rx;
  std::size_t rx_begin = 0;
  std::size_t rx_end = 0;
  // the block of the large DataRow being parsed: its values are viewed in place, not copied
  std::shared_ptr<const mapped_block> row_block;

  bool connection_broken = false;
  bool connection_terminated = false;
  bool protocol_started = false;
  bool cancel_connection = false;
  bool last_cmd_was_error = false;
  // a Query was sent and its ReadyForQuery has not arrived yet: the reply is still open
  bool awaiting_ready = false;
  // Query messages sent behind the open one whose replies have not begun yet: they are read in
  // turn, each opened by start_queued_reply once the one before it is over.
  std::size_t queued_replies = 0;
  // The server's errors and notices in the reply being read are dropped, not reported (replies
  // to housekeeping commands, and those whose failure only repeats an earlier one).
  bool quiet = false;
  std::int32_t ready_count = 0;
  char transaction_status = 'I';  // from the last ReadyForQuery
  std::string last_command_tag;    // of the last CommandComplete of the current reply
  // the application's statement being answered runs under the driver's savepoint (see
  // statement_frame): once its reply is over a failure is rolled back to it
  bool statement_savepoint = false;
  my_statement* current_statement = nullptr;
  // the statement whose call's waits for its result are bounded by its query timeout now
  const my_statement* timed_call = nullptr;
  const char* last_server_error = nullptr;

  // credentials kept for the startup exchange; cleared at stop
  std::string user_copy, password_copy, database_copy;

  // the directory of the Unix-domain socket the session runs on; empty over TCP
  std::string socket_directory;

  // server facts
  std::string server_version;
  std::string server_encoding;
  bool standard_conforming_strings = true;
  // the session's client_encoding and the converters it needs
  session_encoding encoding;
  // per column of the last RowDescription: whether its values come in binary form (never
  // converted)
  std::vector<bool> binary_columns;
  std::int64_t backend_process_id = 0;
  std::int64_t backend_secret_key = 0;

  // Server-side prepared statements belong to one session: each session has its own number,
  // the names are counted per connection, and statements no longer wanted are deallocated
  // together with the next request that goes out.
  std::uint64_t session_number = 0;
  std::uint64_t prepared_names = 0;
  std::vector<std::string> pending_deallocations;

  scram_exchange scram;
  bool authentication_ok = false;
  // answers the server's authentication requests; set for the startup exchange
  std::function<void(msg_reader&)> authentication;

  // receives what the message loop reports; attach_protocol_state routes it to the statement
  // whose reply is being read, else to the handle of the running entry point
  std::function<void(const server_report&)> report;
  // the handle whose log settings the loop's lines follow (none: no lines)
  const handle_header* log_owner = nullptr;
  // serialises writes to the server (a CopyFail may be written while a reply is read)
  std::mutex write_mutex;
  // The statement whose requests were written last (null: the driver's own), under
  // write_mutex: the session runs that statement's query, or nothing. SQLCancel holds the lock
  // while it checks this and while its CancelRequest is on its way, so that no other
  // statement's request can go out meanwhile and be the one stopped.
  const my_statement* requests_of = nullptr;

  // character-set converters
  iconv_handle server_to_client, client_to_server, server_to_utf8, utf8_to_server, utf8_to_client;

  result_cache cache;
};

// Gives a new connection record its protocol state (allocation entry points, private
// sessions); returns the record.
my_connection* attach_protocol_state(my_connection* conn);

// The server's standard_conforming_strings for the connection's session, which decides how
// statement text reads backslashes in literals; on when there is no connection or no session
// (the server default).
bool standard_conforming_strings_of(const my_connection* conn);
