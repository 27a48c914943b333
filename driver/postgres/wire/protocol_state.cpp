#include "protocol_state.h"

#include <memory>

#include "diag.h"
#include "handles.h"

namespace {

// Server messages belong to the statement whose reply is being read; outside a statement's
// reply (the driver's own commands, connecting) to the handle of the running entry point.
// Failures the driver detects in the exchange itself belong to the connection.
void route_report(my_connection* conn, const server_report& r) {
  handle_header* target = conn->pg->current_statement != nullptr
                              ? static_cast<handle_header*>(conn->pg->current_statement)
                              : report_handle(conn);
  switch (r.what) {
    case server_report::kind::error:
      post_server_message(target, r.severity.c_str(), r.sqlstate.c_str(), r.text.c_str());
      break;
    case server_report::kind::notice:
      post_server_notice(target, r.severity.c_str(), r.sqlstate.c_str(), r.text.c_str());
      break;
    case server_report::kind::driver_error:
      // The loop reports failures of its own: a refused startup exchange, a reply the
      // connection timeout or a query timeout's grace cut off (told to whoever waited for it),
      // and no memory.
      if (r.sqlstate == "08001")
        post_c_error(conn, "08001", 0, "%s", r.text.c_str());
      else if (r.sqlstate == "HYT01")
        post_c_error(target, "HYT01", 0, "%s", r.text.c_str());
      else if (r.sqlstate == "08S01")
        post_c_error(target, "08S01", 0, "%s", r.text.c_str());
      else
        post_c_error(conn, "HY001", 0, nullptr);
      break;
  }
}

}  // namespace

my_connection* attach_protocol_state(my_connection* conn) {
  auto release = [](protocol_state* p) { std::default_delete<protocol_state>{}(p); };
  conn->pg = {std::make_unique<protocol_state>().release(), release};
  conn->pg->transport.set_log_owner(conn);
  conn->pg->log_owner = conn;
  conn->pg->report = [conn](const server_report& r) { route_report(conn, r); };
  return conn;
}

bool standard_conforming_strings_of(const my_connection* conn) {
  return conn == nullptr || !conn->pg || conn->pg->standard_conforming_strings;
}
