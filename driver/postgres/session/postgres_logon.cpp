#include "postgres_logon.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth.h"
#include "charset.h"
#include "diag.h"
#include "driver_version.h"
#include "handles.h"
#include "log.h"
#include "my_string.h"
#include "postgres_state_machine.h"
#include "protocol_state.h"
#include "server_route.h"
#include "trace.h"
#include "transactions.h"

namespace {

std::string text_of(const my_string_ptr& s) { return s ? my_string_to_utf8(s.get()) : std::string(); }

void log_build_information(my_connection* conn) {
  trace(conn, LOG_CONTINUATION, "driver version '%s'", driver_version_text().c_str());
  trace(conn, LOG_CONTINUATION, "platform '%s'", "__linux__");
  trace(conn, LOG_CONTINUATION, "distribution '%s'", "linux-x86_64-ul64");
  trace(conn, LOG_CONTINUATION, "arch '%s'", "__x86_64__");
  trace(conn, LOG_CONTINUATION, "sizeof(SQLLEN) = '%d'", static_cast<int>(sizeof(SQLLEN)));
  trace(conn, LOG_CONTINUATION, "sizeof(long) = '%d'", static_cast<int>(sizeof(long)));
  trace(conn, LOG_CONTINUATION, "sizeof(SQLWCHAR) = '%d'", static_cast<int>(sizeof(SQLWCHAR)));
}

// Starts the protocol on a connected (and, with TLS, handshaken) transport: sends the
// StartupMessage and reads until the server is ready for queries. Authentication requests are
// answered inside the message loop.
bool initiate_comms_with_postgres_server(my_connection* conn) {
  auto& pg = *conn->pg;
  trace(conn, LOG_ENTRY, "initiate_comms_with_postgres_server %s, %s, %s", pg.database_copy.c_str(),
        pg.user_copy.c_str(), "UTF8");
  std::string application = text_of(conn->settings.application_name);
  auto message = build_startup_message(pg.user_copy, pg.database_copy, "UTF8", application);
  trace(conn, LOG_DETAIL, "initiate_comms_with_postgres_server starting");
  pg.authentication = [conn](msg_reader& body) { handle_authentication_request(conn, body); };
  if (!pg.transport.send_all(message.data(), message.size())) {
    post_c_error(conn, "08S01", 0, "could not send the startup message to the server");
    return false;
  }
  pg.ready_count = 0;
  pg.last_cmd_was_error = false;
  pg.awaiting_ready = true;
  // Authentication requests are answered inside the loop; a failed exchange posts its own
  // record and breaks the connection.
  // The handler answers requests of this exchange only.
  struct end_of_exchange {
    protocol_state& pg;
    ~end_of_exchange() { pg.authentication = nullptr; }
  } ends{pg};
  while (pg.ready_count == 0) {
    if (postgres_server_read_loop(conn) < 0) {
      if (get_msg_count(conn) == 0 && !pg.transport.timed_out())
        post_c_error(conn, "08S01", 0, "the server closed the connection during startup");
      return false;
    }
    if (pg.last_cmd_was_error) break;
  }
  if (pg.last_cmd_was_error) {
    trace(conn, LOG_ERROR, "initiate_comms_with_postgres_server response_was_an_error");
    return false;
  }
  trace(conn, LOG_EXIT, "initiate_comms_with_postgres_server Finshed");
  return true;
}

// The login timeout ended the attempt: HYT00, with what was waited for.
void post_login_timeout(my_connection* conn, const std::string& what) {
  post_c_error(conn, "HYT00", 0, "%s (login timeout %d s)", what.c_str(),
               static_cast<int>(conn->login_timeout));
}

// One connect attempt: true when the session is ready for queries. A failure posts its cause:
// 08001 with the reason the socket or TLS gave, the server's own records for a refusal, or
// HYT00 when the login timeout ended it.
bool postgres_server_connect_thread(my_connection* conn) {
  auto& pg = *conn->pg;
  const server_route route = route_of(*conn);
  pg.user_copy = text_of(conn->settings.user);
  pg.password_copy = text_of(conn->settings.password);
  pg.database_copy = text_of(conn->settings.database);
  trace(conn, LOG_DETAIL,
        "POSTGRES_SM_Start() ip_address:%s, port_num:%s, database_name:%s,  user_name:%s, "
        "password:%s",
        route.host.c_str(), route.port.c_str(), pg.database_copy.c_str(), pg.user_copy.c_str(),
        mask_password(pg.password_copy).c_str());
  if (!route.socket_file.empty())
    trace(conn, LOG_DETAIL, "postgres_server_connect_loop: socket %s", route.socket_file.c_str());
  trace(conn, LOG_DETAIL, "postgres_server_connect_loop: ssl=%d", conn->settings.encrypt);

  std::vector<std::string> reasons;
  if (!open_route(pg.transport, route, &reasons)) {
    trace(conn, LOG_ERROR, "postgres_server_connect_thread: opening the connection failed");
    if (pg.transport.timed_out())
      post_login_timeout(conn, reasons.empty() ? "timed out connecting" : reasons.front());
    else
      for (const auto& r : reasons) post_c_error(conn, "08001", 0, "%s", r.c_str());
    return false;
  }
  pg.socket_directory = route.socket_file.empty() ? std::string() : route.socket_directory;
  if (pg.cancel_connection) {
    pg.protocol_started = true;
    return true;
  }
  if (!initiate_comms_with_postgres_server(conn)) {
    trace(conn, LOG_ERROR, "postgres_server_connect_thread: POSTGRES_SM_Start failed");
    if (pg.transport.timed_out())
      post_login_timeout(conn, "timed out waiting for the server during startup and authentication");
    return false;
  }
  pg.protocol_started = true;
  trace(conn, LOG_DETAIL,
        conn->settings.encrypt != 0 ? "postgres_server_connect_thread: POSTGRES_Send_SSL_Startup_Cmds OK"
                           : "postgres_server_connect_thread: POSTGRES_Send_Startup_Cmds OK");
  return true;
}

// Releases everything a session holds: credentials, converters, socket, TLS session.
void release_session(my_connection* conn) {
  auto& pg = *conn->pg;
  pg.user_copy.clear();
  pg.password_copy.clear();
  pg.database_copy.clear();
  pg.scram = scram_exchange{};
  close_conversions(conn);
  pg.transport.close();
  pg.protocol_started = false;
}

// Puts the protocol state back to "no session" while keeping buffers for reuse.
void reset_protocol_state(my_connection* conn) {
  auto& pg = *conn->pg;
  pg.rx_begin = pg.rx_end = 0;
  pg.connection_broken = false;
  pg.connection_terminated = false;
  pg.protocol_started = false;
  pg.last_cmd_was_error = false;
  pg.awaiting_ready = false;
  pg.queued_replies = 0;
  pg.quiet = false;
  ++pg.session_number;
  pg.pending_deallocations.clear();
  pg.ready_count = 0;
  pg.transaction_status = 'I';
  pg.statement_savepoint = false;
  pg.current_statement = nullptr;
  pg.last_server_error = nullptr;
  pg.socket_directory.clear();
  pg.server_version.clear();
  pg.server_encoding.clear();
  pg.standard_conforming_strings = true;
  pg.encoding.follow("UTF8", "");
  pg.backend_process_id = 0;
  pg.backend_secret_key = 0;
  pg.scram = scram_exchange{};
  pg.authentication_ok = false;
}

}  // namespace

int my_connect(my_connection* conn) {
  if (conn->log_flags != 0) log_build_information(conn);
  conn->connect_in_progress = 1;
  conn->connected = 0;
  conn->connect_failed = 0;
  // Without a database or a user name the server would only refuse the startup: say which
  // keys are missing before anything is attempted.
  if (!conn->settings.database) {
    post_c_error(conn, "HY000", 0,
                 "database name not supplied, required to connect to postgres: name it with DATABASE in "
                 "the connection string or Database in the data source");
    conn->connect_in_progress = 0;
    return -1;
  }
  if (!conn->settings.user || conn->settings.user->units.empty()) {
    post_c_error(conn, "HY000", 0,
                 "user name not supplied, required to connect to postgres: name it with UID in the "
                 "connection string, User in the data source or the user name argument of SQLConnect");
    conn->connect_in_progress = 0;
    return -1;
  }
  // A record may be connected again after a disconnect or a failed attempt.
  release_session(conn);
  reset_protocol_state(conn);
  free_postgres_data(conn);

  // The login timeout bounds the whole attempt, from name resolution to the server's first
  // ReadyForQuery.
  std::optional<std::chrono::steady_clock::time_point> login_end;
  if (conn->login_timeout > 0)
    login_end = std::chrono::steady_clock::now() + std::chrono::seconds(conn->login_timeout);
  conn->pg->transport.set_limits(login_end, std::nullopt);
  // A peer that vanishes (a server host that went down, a network that dropped the session)
  // is noticed by the system in idle + interval * count seconds, even in a wait no timeout
  // bounds.
  conn->pg->transport.set_keepalive(conn->settings.so_keepalive != 0 ? std::optional(keepalive_settings{}) : std::nullopt);
  // A ConnectionTimeout key replaces the attribute, as LogonTimeout does the login timeout.
  if (conn->settings.connection_timeout > 0)
    conn->connection_timeout_attr =
        static_cast<std::int32_t>(std::min<std::int64_t>(conn->settings.connection_timeout, INT32_MAX));

  bool ok = postgres_server_connect_thread(conn);
  conn->connect_in_progress = 0;
  if (ok) {
    conn->connected = 1;
    conn->connected_database = my_string_duplicate(conn->settings.database.get());
    conn->connected_user = my_string_duplicate(conn->settings.user.get());
    apply_connection_timeout(conn);
  } else {
    conn->connect_failed = 1;
    // The summary must not hide the records that say why: applications often show only the
    // first record, and driver managers order records by SQLSTATE, highest first. As 08001 it
    // ranks below every cause (28000, 3D000, 53300, HYT00 ...) and after an 08001 cause.
    post_c_error(conn, "08001", 0, "Connection to postgres server failed.");
    release_session(conn);
    reset_protocol_state(conn);
  }
  // Credentials are needed only during the startup exchange.
  conn->pg->password_copy.clear();
  setup_client_conversions(conn);
  return ok ? 0 : -1;
}

void apply_connection_timeout(my_connection* conn) {
  std::optional<std::chrono::milliseconds> per_wait;
  if (conn->connection_timeout_attr > 0) per_wait = std::chrono::seconds(conn->connection_timeout_attr);
  conn->pg->transport.set_limits(std::nullopt, per_wait);
}

int my_disconnect(my_connection* conn) {
  auto& pg = *conn->pg;
  trace(conn, LOG_DETAIL, "POSTGRES_SM_Stop():%p", static_cast<void*>(conn));
  int result = 0;
  if (!pg.cancel_connection && pg.transport.is_open() && !pg.connection_broken) {
    static constexpr unsigned char terminate[] = {'X', 0, 0, 0, 4};
    if (!pg.transport.send_all(terminate, sizeof terminate)) result = -1;
  }
  pg.connection_terminated = true;
  pg.connection_broken = true;
  if (pg.transport.is_open()) {
    trace(conn, LOG_DETAIL, "Shutting down the socket");
    bool shut = pg.transport.shutdown_socket();
    trace(conn, LOG_DETAIL, "Shutting down the socket returned %d", shut ? 0 : -1);
  }
  // Whatever happened above, nothing of the session is kept.
  release_session(conn);
  free_postgres_data(conn);
  conn->connected = 0;
  return result;
}

void my_setup_for_next_connection(my_connection* conn) {
  conn->describer.reset();  // the private describing session ends with the application's
  conn->settings = connection_settings{};
  conn->connected_database.reset();
  conn->connected_user.reset();
  conn->autocommit = SQL_AUTOCOMMIT_ON;
  conn->txn_isolation = SQL_TXN_READ_COMMITTED;
  conn->connected = 0;
  conn->connect_in_progress = 0;
  release_session(conn);
  reset_protocol_state(conn);
  free_postgres_data(conn);
}

SQLRETURN run_post_connect_steps(my_connection* conn, SQLRETURN rc, const char* /*entry_name*/) {
  if (!SQL_SUCCEEDED(rc)) return rc;
  conn->past_first_connect = 1;
  // The isolation level comes first: it is a session setting, made outside any transaction.
  if (get_is_defered_tx_isolation_request(conn)) {
    std::int32_t level = get_defered_tx_isolation_value(conn);
    bool valid = level == SQL_TXN_READ_UNCOMMITTED || level == SQL_TXN_READ_COMMITTED ||
                 level == SQL_TXN_REPEATABLE_READ || level == SQL_TXN_SERIALIZABLE;
    if (!valid) {
      trace(conn, LOG_ERROR, "SQLDriverConnectW: TXN_ISOLATION value %d", level);
      post_c_error(conn, "HY024", 0, nullptr);
    }
    if (!valid || my_set_transaction_isolation(conn, level) != 0) {
      // The call fails, so the driver manager takes the handle for unconnected: no server
      // session may stay open behind it.
      my_disconnect(conn);
      my_setup_for_next_connection(conn);
      return SQL_ERROR;
    }
    conn->txn_isolation = level;
  }
  if (get_is_defered_auto_commit_request(conn)) {
    // A new session runs in autocommit mode whatever the attribute field already records.
    conn->autocommit = SQL_AUTOCOMMIT_ON;
    apply_autocommit(conn, get_defered_auto_commit_value(conn));
  }
  return rc;
}

void client_character_set_step(my_connection* conn) {
  if (conn->settings.character_set_client) {
    setup_client_conversions(conn);
    return;
  }
  // Without LANG or without a character set in it the client is taken to be UTF-8.
  const std::string set = character_set_from_lang();
  if (set.empty()) return;
  trace(conn, LOG_DETAIL, "No client character set - reading from LANG");
  conn->settings.character_set_client = my_create_string_from_cstr(set.c_str());
  setup_client_conversions(conn);
}
