#include "protocol_state.h"

#include <memory>

#include "handles.h"

my_connection* attach_protocol_state(my_connection* conn) {
  auto release = [](protocol_state* p) { std::default_delete<protocol_state>{}(p); };
  conn->pg = {std::make_unique<protocol_state>().release(), release};
  conn->pg->transport.set_log_owner(conn);
  return conn;
}
