/*
 * Creates and destroys the four handle records and walks from any record up to its connection or
 * environment. Each constructor builds its record, moves the owning pointer into the parent's list
 * under the parent's mutex, and only then registers the address. Each release function takes the
 * owner out of the list under that mutex and destroys it after the lock is dropped. Every
 * destructor unregisters its record first, so lookups refuse a handle while it is being torn down.
 * Destroying a parent clears its containers, which runs the children's destructors in turn.
 */
#include "handles.h"

#include <odbcinst.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "handle_registry.h"
#include "log.h"
#include "trace.h"

namespace {

// The process owns its environments; everything else hangs below one of them.
struct environment_list {
  std::mutex mutex;
  std::vector<std::unique_ptr<my_environment>> items;
};

environment_list& environments() {
  static environment_list list;
  return list;
}

// Takes the owner of `p` out of `items` so that it can be destroyed outside the caller's lock.
template <class T>
std::unique_ptr<T> take_out(std::vector<std::unique_ptr<T>>& items, const T* p) {
  auto it = std::find_if(items.begin(), items.end(), [p](const auto& u) { return u.get() == p; });
  // An address not in the list, such as one already released, yields null, and the caller's reset
  // then destroys nothing.
  if (it == items.end()) return nullptr;
  std::unique_ptr<T> owned = std::move(*it);
  items.erase(it);
  return owned;
}

}  // namespace

// "MySQLUTF" of the [ODBC] section: the default of the ConvWToUtf setting.
std::int32_t read_wide_utf_default() {
  char value[20] = {0};
  // A missing key gives the default "0".
  SQLGetPrivateProfileString("ODBC", "MySQLUTF", "0", value, sizeof value, "odbc.ini");
  // Terminates the buffer even if the stored value filled it.
  value[sizeof value - 1] = '\0';
  if (strcasecmp(value, "yes") == 0) return 1;
  if (strcasecmp(value, "no") == 0) return 0;
  // Any other value goes through strtol: "2" gives 2, and text that is not a number gives 0.
  return static_cast<std::int32_t>(std::strtol(value, nullptr, 10));
}

unsigned long my_getpid() { return static_cast<unsigned long>(pthread_self()); }

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  // A write to a closed socket then fails with an error instead of ending the process.
  sigaction(SIGPIPE, &action, nullptr);
}

// --- environment ----------------------------------------------------------------------------

my_environment* new_environment() {
  auto env = std::make_unique<my_environment>();
  my_environment* raw = env.get();
  auto& list = environments();
  {
    std::lock_guard lock(list.mutex);
    list.items.push_back(std::move(env));
  }
  // Registered only after the list owns it, so a lookup never finds a record that has no owner.
  register_handle(raw);
  return raw;
}

my_environment::~my_environment() {
  // Unregistered first, so no entry point can find it while its connections are destroyed. The
  // connections are swapped out under list_mutex and destroyed after the lock is released.
  unregister_handle(this);
  std::vector<std::unique_ptr<my_connection>> doomed;
  {
    std::lock_guard lock(list_mutex);
    doomed.swap(connections);
  }
  doomed.clear();
}

void release_environment(my_environment* env) {
  auto& list = environments();
  std::unique_ptr<my_environment> owned;
  bool last = false;
  {
    std::lock_guard lock(list.mutex);
    owned = take_out(list.items, env);
    // Checked under the same lock as the removal: with two environments, releasing one leaves the
    // log files open.
    last = list.items.empty();
  }
  owned.reset();
  if (last) close_log_files();
}

// --- connection -----------------------------------------------------------------------------

my_connection* new_connection(my_environment* env, std::int32_t odbc_version) {
  auto conn = std::make_unique<my_connection>();
  ignore_sigpipe();
  conn->log_flags = env->log_flags;
  conn->environment = env;
  // The connection's lines go through its own sink, and that sink's lock is the environment's
  // log_mutex, which all of the environment's connections share.
  conn->log.lock = &env->log_mutex;
  conn->sink = &conn->log;
  // An environment set to SQL_OV_ODBC2 forces ODBC 2 behaviour; otherwise the caller's version is
  // used.
  conn->odbc_version = env->odbc_version == SQL_OV_ODBC2 ? SQL_OV_ODBC2 : odbc_version;
  my_connection* raw = conn.get();
  {
    std::lock_guard lock(env->list_mutex);
    env->connections.push_back(std::move(conn));
  }
  register_handle(raw);
  return raw;
}

my_connection::my_connection() : handle_header(MY_CONNECTION_HANDLE) {}

my_connection::~my_connection() {
  // By the time its explicit descriptors are destroyed below, statements is already empty, so
  // their destructors find no statement to reset.
  unregister_handle(this);
  // Statements first: they may still point at explicit descriptors of this connection.
  statements.clear();
  descriptors.clear();
  // The protocol state (with the socket and the TLS session) goes with the record.
  pg.reset();
}

void release_connection(my_connection* conn) {
  my_environment* env = conn->environment;
  std::unique_ptr<my_connection> owned;
  {
    std::lock_guard lock(env->list_mutex);
    owned = take_out(env->connections, conn);
  }
  owned.reset();
}

void my_reset_connection_attr(my_connection* conn) {
  conn->access_mode = 0;
  conn->stmt_defaults.async_enable = 0;
  conn->metadata_id = 0;
  conn->txn_isolation = SQL_TXN_READ_COMMITTED;
  // Replaces all the statement defaults, including async_enable.
  conn->stmt_defaults = stmt_attributes{};
  conn->auto_ipd = 0;
  conn->double_digits = 7;
  conn->real_digits = 7;
  {
    std::lock_guard lock(conn->children_mutex);
    // Taken because new_statement reads and increments this counter under children_mutex; new
    // statements are then numbered from 0 again.
    conn->next_statement_id = 0;
  }
}

handle_header* report_handle(my_connection* conn) {
  if (conn == nullptr) return nullptr;
  return conn->report_target != nullptr ? conn->report_target : conn;
}

// --- descriptor -----------------------------------------------------------------------------

namespace {

std::unique_ptr<my_descriptor> make_descriptor(my_connection* conn, int implicit,
                                               int is_application, my_statement* owner) {
  auto desc = std::make_unique<my_descriptor>();
  desc->log_flags = conn->log_flags;
  desc->sink = &conn->log;
  desc->connection = conn;
  desc->implicit = implicit;
  desc->is_application = is_application;
  // Only an implicit descriptor records its statement; an explicit one starts unbound.
  desc->bound_statement = implicit != 0 ? owner : nullptr;
  desc->bind_type = conn->stmt_defaults.bind_type;
  desc->array_size = 1;
  // Every descriptor starts with the variable-length bookmark record.
  desc->bookmark = my_var_bookmark_field();
  return desc;
}

}  // namespace

my_descriptor* new_descriptor(my_connection* conn, int implicit, int is_application,
                              my_statement* owner) {
  // Implicit descriptors belong to their statement and are made by new_statement.
  if (implicit != 0) return nullptr;
  auto desc = make_descriptor(conn, 0, is_application, owner);
  my_descriptor* raw = desc.get();
  {
    std::lock_guard lock(conn->children_mutex);
    conn->descriptors.push_back(std::move(desc));
  }
  register_handle(raw);
  return raw;
}

desc_field my_fixed_bookmark_field() {
  desc_field f;
  f.concise_type = f.type = SQL_INTEGER;
  f.display_size = 10;
  f.precision = 10;  // the column size SQLDescribeCol reports for an integer
  // Four bytes, the size of the integer bookmark value.
  f.octet_length = 4;
  f.length = 11;
  f.unsigned_ = SQL_TRUE;
  f.param_type = 0;
  f.unnamed = 0;
  return f;
}

desc_field my_var_bookmark_field() {
  desc_field f;
  f.concise_type = f.type = SQL_VARBINARY;
  f.display_size = 8;
  f.precision = 8;  // the column size SQLDescribeCol reports for a binary column
  f.octet_length = 4;
  f.length = 8;
  f.unsigned_ = SQL_FALSE;
  f.param_type = 0;
  f.unnamed = 0;
  return f;
}

void my_descriptor::release_fields() {
  records.clear();
  // Also gives back the vector's capacity, not just its elements.
  records.shrink_to_fit();
}

my_descriptor::~my_descriptor() {
  unregister_handle(this);
  if (implicit == 0 && connection != nullptr) {
    // An explicit descriptor may serve several statements, as ARD and as APD at once: every
    // one of them goes back to its implicit descriptor.
    for (auto& stmt : connection->statements) {
      if (stmt->ard == this) stmt->ard = stmt->implicit_ard.get();
      if (stmt->apd == this) stmt->apd = stmt->implicit_apd.get();
    }
  }
  bound_statement = nullptr;
}

void release_descriptor(my_descriptor* desc) {
  my_connection* conn = desc->connection;
  std::unique_ptr<my_descriptor> owned;
  {
    std::lock_guard lock(conn->children_mutex);
    owned = take_out(conn->descriptors, desc);
  }
  owned.reset();
}

// --- statement ------------------------------------------------------------------------------

my_statement* new_statement(my_connection* conn) {
  auto stmt = std::make_unique<my_statement>();
  stmt->log_flags = conn->log_flags;
  stmt->sink = &conn->log;
  stmt->connection = conn;
  my_statement* raw = stmt.get();
  // Each implicit descriptor records `raw` as its bound statement.
  auto implicit_desc = [&](int is_application) {
    return make_descriptor(conn, 1, is_application, raw);
  };
  stmt->implicit_ird = implicit_desc(0);
  stmt->implicit_ard = implicit_desc(1);
  stmt->implicit_ipd = implicit_desc(0);
  stmt->implicit_apd = implicit_desc(1);
  stmt->ird = stmt->implicit_ird.get();
  stmt->ard = stmt->implicit_ard.get();
  stmt->ipd = stmt->implicit_ipd.get();
  stmt->apd = stmt->implicit_apd.get();

  stmt->attrs = conn->stmt_defaults;
  stmt->enable_auto_ipd = static_cast<SQLULEN>(conn->auto_ipd);
  stmt->fetch_bookmark_ptr = nullptr;
  stmt->metadata_id = 0;
  {
    std::lock_guard lock(conn->children_mutex);
    // Ids start at 0 and rise by one per statement. The id is read and incremented in the same
    // locked step as the insertion.
    stmt->statement_id = conn->next_statement_id++;
    conn->statements.push_back(std::move(stmt));
  }
  // The descriptors are registered before the statement, so once the statement handle is live its
  // four descriptors are too.
  register_handle(raw->implicit_ird.get());
  register_handle(raw->implicit_ard.get());
  register_handle(raw->implicit_ipd.get());
  register_handle(raw->implicit_apd.get());
  register_handle(raw);
  return raw;
}

my_statement::~my_statement() {
  unregister_handle(this);
  if (connection != nullptr) {
    // Server errors must never be reported on a statement that is gone.
    if (connection->report_target == this) connection->report_target = nullptr;
  }
  // An explicit ARD or APD is unbound only if it still names this statement; another statement's
  // binding is left as it is.
  for (my_descriptor* d : {ard, apd})
    if (d != nullptr && d->implicit == 0 && d->bound_statement == this)
      d->bound_statement = nullptr;
}

void release_statement(my_statement* stmt) {
  my_connection* conn = stmt->connection;
  std::unique_ptr<my_statement> owned;
  {
    std::lock_guard lock(conn->children_mutex);
    owned = take_out(conn->statements, stmt);
  }
  owned.reset();
}

// --- lookups --------------------------------------------------------------------------------

my_connection* extract_connection(const void* handle) {
  if (handle == nullptr) return nullptr;
  const auto* h = static_cast<const handle_header*>(handle);
  // Goes by the tag alone: a statement or descriptor gives its connection, and an environment or
  // unknown tag gives null.
  switch (h->type) {
    case MY_CONNECTION_HANDLE:
      return const_cast<my_connection*>(static_cast<const my_connection*>(h));
    case MY_STATEMENT_HANDLE:
      return static_cast<const my_statement*>(h)->connection;
    case MY_DESCRIPTOR_HANDLE:
      return static_cast<const my_descriptor*>(h)->connection;
    default:
      return nullptr;
  }
}

my_environment* extract_environment(const void* handle) {
  if (handle == nullptr) return nullptr;
  const auto* h = static_cast<const handle_header*>(handle);
  if (h->type == MY_ENVIRONMENT_HANDLE)
    return const_cast<my_environment*>(static_cast<const my_environment*>(h));
  // A statement or descriptor reaches its environment through its connection; a record with no
  // connection gives null.
  my_connection* conn = extract_connection(handle);
  return conn != nullptr ? conn->environment : nullptr;
}
