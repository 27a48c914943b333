// The send side of the simple query protocol: Query messages written under the protocol
// state's write lock, in the session's encoding, with the reply (or the queue of replies) they
// open.
#include "query_send.h"

#include <mutex>
#include <string>

#include "handles.h"
#include "postgres_state_machine.h"
#include "protocol_state.h"
#include "wire.h"

bool send_query(protocol_state& pg, std::string_view sql, const my_statement* requester) {
  if (pg.connection_broken || !pg.transport.is_open()) return false;
  bool sent = false;
  {
    std::lock_guard lock(pg.write_mutex);
    // Text goes out in the session's encoding or not at all (callers check it first and say
    // why; this only makes sure nothing else is ever written).
    std::string converted;
    if (!pg.encoding.is_utf8()) {
      const auto fit = pg.encoding.prepare(sql, converted);
      if (fit == session_encoding::fit::converted) sql = converted;
      else if (fit != session_encoding::fit::as_is) return false;
    }
    msg_builder query('Q');
    query.reserve(sql.size() + 1).cstring(sql);
    const std::vector<unsigned char> message = query.finish();
    pg.last_cmd_was_error = false;
    pg.last_command_tag.clear();
    pg.awaiting_ready = true;
    pg.requests_of = requester;
    sent = pg.transport.send_all(message.data(), message.size());
  }
  if (!sent) transfer_failed(pg, "send failed");
  return sent;
}

bool send_query(my_connection* conn, std::string_view sql, const my_statement* requester) {
  return send_query(*conn->pg, sql, requester);
}

namespace {

void open_reply(protocol_state& pg) {
  pg.last_cmd_was_error = false;
  pg.last_command_tag.clear();
  pg.awaiting_ready = true;
}

}  // namespace

namespace {

bool send_queries_as_they_are(protocol_state& pg, const std::vector<std::string_view>& texts,
                              const my_statement* requester);

}  // namespace

bool send_queries(protocol_state& pg, const std::vector<std::string_view>& texts,
                  const my_statement* requester) {
  if (pg.encoding.is_utf8() || texts.empty()) return send_queries_as_they_are(pg, texts, requester);
  // Every text is made ready for the session before any goes out: all are sent, or none.
  std::vector<std::string> converted(texts.size());
  std::vector<std::string_view> ready(texts);
  {
    std::lock_guard lock(pg.write_mutex);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto fit = pg.encoding.prepare(texts[i], converted[i]);
      if (fit == session_encoding::fit::converted) ready[i] = converted[i];
      else if (fit != session_encoding::fit::as_is) return false;
    }
  }
  return send_queries_as_they_are(pg, ready, requester);
}

namespace {

bool send_queries_as_they_are(protocol_state& pg, const std::vector<std::string_view>& texts,
                              const my_statement* requester) {
  if (texts.empty()) return true;
  if (pg.connection_broken || !pg.transport.is_open()) return false;
  // The messages are written into one buffer (type, length word, text, terminator), except that
  // a long text is sent from where it is, after the messages before it: it is not copied.
  std::size_t total = 0;
  for (std::string_view sql : texts)
    if (sql.size() < query_copy_limit) total += sql.size() + 6;
  std::vector<unsigned char> bytes;
  bytes.reserve(total);
  auto put_header = [&](std::size_t size) {
    const auto length = static_cast<std::uint32_t>(size + 5);
    const unsigned char header[] = {'Q', static_cast<unsigned char>(length >> 24),
                                    static_cast<unsigned char>(length >> 16),
                                    static_cast<unsigned char>(length >> 8),
                                    static_cast<unsigned char>(length)};
    bytes.insert(bytes.end(), header, header + sizeof header);
  };
  if (!pg.awaiting_ready && pg.queued_replies == 0) {
    open_reply(pg);
    pg.queued_replies += texts.size() - 1;
  } else {
    pg.queued_replies += texts.size();
  }
  bool sent = true;
  {
    std::lock_guard lock(pg.write_mutex);
    pg.requests_of = requester;
    for (std::string_view sql : texts) {
      put_header(sql.size());
      if (sql.size() < query_copy_limit) {
        bytes.insert(bytes.end(), sql.begin(), sql.end());
        bytes.push_back(0);
        continue;
      }
      static constexpr unsigned char terminator = 0;
      sent = pg.transport.send_all(bytes.data(), bytes.size()) &&
             pg.transport.send_all(sql.data(), sql.size()) && pg.transport.send_all(&terminator, 1);
      bytes.clear();
      if (!sent) break;
    }
    if (sent && !bytes.empty()) sent = pg.transport.send_all(bytes.data(), bytes.size());
  }
  if (!sent) transfer_failed(pg, "send failed");
  return sent;
}

}  // namespace

bool start_queued_reply(protocol_state& pg) {
  if (pg.connection_broken || pg.awaiting_ready || pg.queued_replies == 0) return false;
  --pg.queued_replies;
  open_reply(pg);
  return true;
}
