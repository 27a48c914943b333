// Sending Query messages of the simple query protocol: one, or several in one write whose
// replies are then read in turn. Texts go out in the session's encoding or not at all.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

struct my_connection;
struct my_statement;
struct protocol_state;

// A query text at least this long is sent from where it is instead of being copied into the
// message buffer.
inline constexpr std::size_t query_copy_limit = 1024 * 1024;
// Sends one Query message under the state's write lock, for `requester` (see requests_of);
// false (and broken) when it failed.
bool send_query(protocol_state& pg, std::string_view sql, const my_statement* requester = nullptr);
// Sends several Query messages in one write. When no reply is open the first one's opens at
// once; the others queue (queued_replies) and are opened in turn by start_queued_reply. False
// (and broken) when the send failed. `requester` as for send_query.
bool send_queries(protocol_state& pg, const std::vector<std::string_view>& texts,
                  const my_statement* requester = nullptr);
// Opens the next queued reply once the open one is over: false when none is queued.
bool start_queued_reply(protocol_state& pg);

// Sends one Query message for `sql` under the connection's write lock and marks the reply as
// open. False when the connection is broken or the send failed (it is then marked broken);
// nothing is posted.
bool send_query(my_connection* conn, std::string_view sql, const my_statement* requester = nullptr);
