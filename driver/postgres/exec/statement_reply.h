// The statement's side of the reply the connection is reading, shared by execution
// (postgres_stmt.cpp) and the row pipeline (row_pipeline.cpp): which statement the reply
// belongs to and whether it is over. Internal to exec/.
#pragma once

#include "handles.h"
#include "postgres_state_machine.h"
#include "protocol_state.h"

namespace statement_reply {

inline protocol_state& pg_of(const my_statement* stmt) { return *stmt->connection->pg; }

inline bool streaming(const my_statement* stmt) { return pg_of(stmt).current_statement == stmt; }

inline bool reply_over(const my_statement* stmt) { return get_command_cycle_complete_flag(stmt->connection); }

inline constexpr const char* connection_lost_text = "the connection to the server was lost";

// The statement's reply is over and fully moved: the connection no longer holds it.
inline void release_reply(my_statement* stmt) {
  protocol_state& pg = pg_of(stmt);
  if (pg.current_statement == stmt) pg.current_statement = nullptr;
}

}  // namespace statement_reply
