// The private describing session: opening it with the application connection's own settings,
// keeping it, and ending it.
#include "describe_session.h"

#include <utility>

#include "diag.h"
#include "my_string.h"
#include "postgres_logon.h"
#include "postgres_stmt.h"
#include "protocol_state.h"
#include "trace.h"

namespace {

// A second connection to the same server with the first one's own resolved settings. It is
// not among the environment's connections: the application connection that describes through
// it owns it.
std::unique_ptr<my_connection> new_private_connection(const my_connection& origin) {
  my_connection* raw = new_connection(origin.environment, origin.odbc_version);
  attach_protocol_state(raw);
  std::unique_ptr<my_connection> owned;
  {
    my_environment* env = origin.environment;
    std::lock_guard lock(env->list_mutex);
    for (auto it = env->connections.begin(); it != env->connections.end(); ++it) {
      if (it->get() != raw) continue;
      owned = std::move(*it);
      env->connections.erase(it);
      break;
    }
  }
  my_connection& c = *owned;
  // The same settings, the type mapping included, so that columns are described as on the
  // first connection.
  c.settings = origin.settings;
  c.connection_timeout_attr = origin.connection_timeout_attr;
  c.login_timeout = origin.login_timeout;
  c.log_flags = origin.log_flags;
  c.log.file_name = origin.log.file_name;
  return owned;
}

// Ends the private connection's session (when there is one) and releases it.
void close_private(std::unique_ptr<my_connection>& conn) {
  if (conn && conn->connected != 0) my_disconnect(conn.get());
  conn.reset();
}

}  // namespace

void my_connection::describe_session_release::operator()(describe_session* session) const {
  close_private(session->conn);
  delete session;
}

my_connection::describe_session& describe_session_of(my_connection& origin) {
  // statements of one connection may be described on several threads
  std::lock_guard lock(origin.children_mutex);
  if (!origin.describer) origin.describer.reset(new my_connection::describe_session);
  return *origin.describer;
}

my_connection* open_describe_session(my_connection& origin,
                                     my_connection::describe_session& session,
                                     handle_header* report) {
  if (session.conn &&
      (session.conn->connected == 0 || !session.conn->pg || session.conn->pg->connection_broken))
    close_private(session.conn);
  if (session.conn) return session.conn.get();
  std::unique_ptr<my_connection> fresh = new_private_connection(origin);
  if (my_connect(fresh.get()) != 0) {
    trace(report, LOG_ERROR, "the private describing connection failed");
    if (report != nullptr) copy_diagnostics(fresh.get(), report);
    return nullptr;
  }
  bool ready = false;
  {
    // It must never wait long for locks the application's own transactions hold.
    private_statement setup(fresh.get());
    ready = SQL_SUCCEEDED(my_exec_direct_utf8(setup.get(), "SET lock_timeout = '2s'"));
    if (!ready) {
      trace(report, LOG_ERROR, "the private describing connection failed");
      if (report != nullptr) copy_diagnostics(setup.get(), report);
    }
  }
  if (!ready) {
    close_private(fresh);
    return nullptr;
  }
  session.conn = std::move(fresh);
  return session.conn.get();
}

void drop_describe_session(my_connection::describe_session& session) {
  close_private(session.conn);
}

private_statement::private_statement(my_connection* conn) : stmt_(new_statement(conn)) {}

private_statement::~private_statement() {
  if (stmt_ != nullptr) release_statement(stmt_);
}

void copy_diagnostics(const handle_header* from, handle_header* to) {
  const int n = get_msg_count(from);
  for (int i = 1; i <= n; ++i) duplicate_err_msg(to, *get_msg_record(from, i));
  if (n == 0) post_c_error(to, "HY000", 0, "failed describing statement");
}
