// The private describing session of an application connection: a second session to the same
// server, with the first one's settings, on which statements are described before they run
// and the catalog is asked what a column description leaves out. It is opened by its first
// use and kept until the application's connection disconnects or is freed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "handles.h"

struct my_connection::describe_session {
  std::mutex mutex;  // held for every use of `conn` and of the cache below
  std::unique_ptr<my_connection> conn;
  // Per table OID: which of its columns (by attribute number) are declared NOT NULL.
  std::unordered_map<std::uint32_t, std::map<std::int16_t, bool>> not_null;
};

// The connection's describing session, created (not yet opened) when it has none.
my_connection::describe_session& describe_session_of(my_connection& origin);

// The session's open connection; a session the server ended, or that was never opened, is
// opened anew, with a lock timeout of two seconds so that it never waits long for locks the
// application's own transactions hold. Null when it cannot be opened, with the reasons posted on `report` (when not
// null). The caller holds session.mutex.
my_connection* open_describe_session(my_connection& origin,
                                     my_connection::describe_session& session,
                                     handle_header* report);

// Ends the session's connection; the next use opens another.
void drop_describe_session(my_connection::describe_session& session);

// A statement of a private connection, released when it goes out of scope.
class private_statement {
 public:
  explicit private_statement(my_connection* conn);
  private_statement(const private_statement&) = delete;
  private_statement& operator=(const private_statement&) = delete;
  ~private_statement();
  my_statement* get() const { return stmt_; }

 private:
  my_statement* stmt_;
};

// Copies every diagnostic record of `from` onto `to`; a failure without any gets a summary.
void copy_diagnostics(const handle_header* from, handle_header* to);
