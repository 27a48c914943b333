// The backend message loop. Bytes arrive in the connection's receive buffer, whole messages
// are framed from it, and each message is dispatched to its handler. Every handler reads the
// body through msg_reader, so nothing inside a message is trusted before it is checked against
// the message's end; a message that breaks the protocol breaks the connection.
#include "postgres_state_machine.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "diag.h"
#include "handles.h"
#include "log.h"
#include "protocol_state.h"
#include "result_cache.h"
#include "trace.h"
#include "wire.h"

void report(protocol_state& pg, const server_report& r);

namespace {

constexpr std::size_t header_size = 5;  // type byte and length word
constexpr std::string_view copy_fail_text = "COPY FROM STDIN is not supported by this driver";

// A log line followed by a hex dump, tested against the handle's flags before anything else.
template <class... A>
void dump(const handle_header* owner, const void* data, std::size_t size, log_site site,
          A... args) {
  if (owner != nullptr && (owner->log_flags & LOG_PKTDUMP) != 0)
    log_pkt(owner, source_base_name(site.where.file_name()), static_cast<int>(site.where.line()),
            LOG_PKTDUMP, data, static_cast<long>(size), site.format, args...);
}

// Whether a length word can belong to a message of this type. Messages with a fixed body are
// held to it here, before their body is waited for.
bool length_fits(unsigned char type, std::uint32_t length) {
  if (length < 4 || length > max_message_length) return false;
  switch (type) {
    case 'Z':
      return length == 5;
    case '1':
    case '2':
    case '3':
    case 'n':
    case 'I':
    case 's':
    case 'c':
      return length == 4;
    default:
      return true;
  }
}

std::string bad_length_reason(unsigned char type, std::uint32_t length) {
  std::string reason = "message of type ";
  reason += (type >= 0x20 && type < 0x7F) ? std::string(1, static_cast<char>(type))
                                          : "0x" + std::to_string(type);
  reason += " has an impossible length of " + std::to_string(length);
  return reason;
}

// Makes sure `need` bytes starting at rx_begin are buffered. Each read takes whatever the
// socket has, up to the free space; the buffered bytes are moved to the front when the
// message would not fit otherwise or when too little space is left for a large read (a few
// unparsed bytes at the end of the buffer must not make the reads small), and the buffer
// grows only once it is full, by doubling up to the message's length: the memory follows the
// bytes that arrived, never a length word alone (a header that declares a gigabyte commits
// nothing it has not received).
bool fill_to(protocol_state& pg, std::size_t need) {
  while (pg.rx_end - pg.rx_begin < need) {
    const bool short_of_room = pg.rx.size() - pg.rx_end < receive_read_minimum;
    if (pg.rx_begin > 0 && (pg.rx.size() - pg.rx_begin < need || short_of_room)) {
      std::memmove(pg.rx.data(), pg.rx.data() + pg.rx_begin, pg.rx_end - pg.rx_begin);
      pg.rx_end -= pg.rx_begin;
      pg.rx_begin = 0;
    }
    if (pg.rx.size() - pg.rx_begin < need && pg.rx_end == pg.rx.size())
      pg.rx.resize(std::min(need, std::max(pg.rx.size() * 2, receive_buffer_initial_size)));
    const std::size_t room = pg.rx.size() - pg.rx_end;
    const long got = pg.transport.read_some(pg.rx.data() + pg.rx_end, room);
    if (got == 0) {
      mark_broken(pg, "the server closed the connection");
      return false;
    }
    if (got < 0 || static_cast<unsigned long>(got) > room) {
      transfer_failed(pg, "receiving from the server failed");
      return false;
    }
    pg.rx_end += static_cast<std::size_t>(got);
  }
  return true;
}

// Parses the large DataRow at rx_begin without copying its values: the receive buffer itself
// becomes the row's block, which the cache's cells (and then the statement's values) view, and
// the connection goes on with a fresh buffer holding whatever followed the row.
int parse_shared_row(protocol_state& pg, std::size_t total) {
  const std::size_t row = pg.rx_begin;
  const std::size_t rest = pg.rx_end - row - total;
  mapped_block next(std::max(rest, receive_buffer_initial_size));
  if (rest > 0) std::memcpy(next.data(), pg.rx.data() + row + total, rest);
  auto block = std::make_shared<mapped_block>(std::move(pg.rx));
  pg.rx = std::move(next);
  pg.rx_begin = 0;
  pg.rx_end = rest;
  pg.row_block = block;
  const int rc = parse_server_message(pg, block->data() + row, total);
  pg.row_block.reset();
  return rc;
}

}  // namespace

// Hands a report to whoever the session reports to; without a receiver it goes nowhere.
void report(protocol_state& pg, const server_report& r) {
  if (pg.quiet && r.what != server_report::kind::driver_error) return;
  if (pg.report) pg.report(r);
}

// --- handlers -------------------------------------------------------------------------------

void handle_parameter_status(protocol_state& pg, msg_reader& body) {
  const std::string name(body.cstring());
  const std::string value(body.cstring());
  body.expect_end();
  if (name == "server_version") {
    pg.server_version = value;
  } else if (name == "server_encoding") {
    pg.server_encoding = value;
    trace(pg.log_owner, LOG_DETAIL, "Server character set encoding:%s", value.c_str());
  } else if (name == "standard_conforming_strings") {
    if (value == "on")
      pg.standard_conforming_strings = true;
    else if (value == "off")
      pg.standard_conforming_strings = false;
  } else if (name == "client_encoding") {
    // Texts are converted under the write lock: none is being converted while this changes.
    std::lock_guard lock(pg.write_mutex);
    pg.encoding.follow(value, pg.server_encoding);
    trace(pg.log_owner, LOG_DETAIL, "Client encoding %s: %s", value.c_str(),
          pg.encoding.is_utf8()                                            ? "no conversion"
          : pg.encoding.state() == session_encoding::mode::converted ? "texts are converted"
                                                                     : "not converted, statements refused");
  }
}

namespace {

// The UTF-8 form of a text the server sent in the session's encoding (UTF-8 itself: the text
// as it is). A text that is not
// valid there (the server's table and iconv's disagree on it) keeps its valid parts, the rest
// replaced by U+FFFD, and the application is told with a warning: nothing fails silently.
std::string text_from_session(protocol_state& pg, std::string_view bytes) {
  if (pg.encoding.is_utf8()) return std::string(bytes);
  std::string text;
  if (pg.encoding.decode(bytes, text)) return text;
  report(pg, {server_report::kind::notice, "WARNING", "22P05",
              "the server sent text that is not valid in the session's client_encoding " +
                  pg.encoding.name() + "; the bytes that could not be read were replaced by U+FFFD"});
  return pg.encoding.decode_replacing(bytes);
}

}  // namespace

void handle_backend_key_data(protocol_state& pg, msg_reader& body) {
  // Kept as the unsigned 32-bit patterns, so that a process id with the top bit set goes back
  // in a CancelRequest with exactly the bits the server sent.
  const std::uint32_t process_id = body.uint32();
  const std::uint32_t secret_key = body.uint32();
  body.expect_end();
  pg.backend_process_id = process_id;
  pg.backend_secret_key = secret_key;
  trace(pg.log_owner, LOG_DETAIL, "Backend process id %u", static_cast<long>(process_id));
}

namespace {

// Authentication requests belong to the startup exchange, whose handler the logon installs,
// and end with AuthenticationOk. Any other is a protocol violation: nothing is sent in answer
// (a password asked for after login could only go to whoever is on the path).
void handle_authentication(protocol_state& pg, msg_reader& body) {
  if (!pg.authentication) throw protocol_violation("authentication request outside the startup exchange");
  if (pg.authentication_ok) throw protocol_violation("authentication request after authentication succeeded");
  pg.authentication(body);
}

void handle_ready_for_query(protocol_state& pg, msg_reader& body) {
  const std::uint8_t status = body.byte();
  body.expect_end();
  if (status != 'I' && status != 'T' && status != 'E')
    throw protocol_violation("unknown transaction status in ReadyForQuery");
  pg.awaiting_ready = false;
  pg.transaction_status = static_cast<char>(status);
  ++pg.ready_count;
}

void parse_backend_row_description_message(protocol_state& pg, msg_reader& body) {
  trace(pg.log_owner, LOG_ENTRY, "parse_backend_row_description_message");
  // The whole message is checked before anything is stored.
  msg_reader check = body;
  const std::uint16_t fields = check.uint16();
  for (std::uint16_t i = 0; i < fields; ++i) {
    check.cstring();
    check.skip(18);  // table OID, attribute number, type OID, size, modifier, format code
  }
  check.expect_end();

  const std::int64_t result_set = increase_num_result_sets(pg.cache);
  body.uint16();
  prepare_to_cache_rows_with_num_columns(pg.cache, fields);
  pg.binary_columns.assign(fields, false);
  std::string converted_name;
  for (int column = 1; column <= fields; ++column) {
    std::string_view name = body.cstring();  // NUL-terminated inside the message
    if (!pg.encoding.is_utf8()) name = converted_name = text_from_session(pg, name);
    const std::uint32_t table_oid = body.uint32();
    const std::int16_t table_column = body.int16();
    const std::uint32_t type_oid = body.uint32();
    const std::int16_t type_size = body.int16();
    const std::int32_t type_modifier = body.int32();
    pg.binary_columns[static_cast<std::size_t>(column - 1)] = body.int16() == 1;
    trace(pg.log_owner, LOG_DETAIL, "parse_backend_row_description_message: col %d of %d", column,
          static_cast<int>(fields));
    trace(pg.log_owner, LOG_DETAIL,
          "Set postgres column description raw parsed values:fieldname:%s, column_count:%d,"
          "object_type_id:%d, data_type_size:%d,type_modifier:%d,                                                             "
          "result set:%d ",
          name.data(), column, static_cast<int>(type_oid), static_cast<int>(type_size),
          static_cast<int>(type_modifier), static_cast<int>(result_set));
    trace(pg.log_owner, LOG_DETAIL, "parse_backend_row_description_message: set_column_description");
    set_column_description(pg.cache, column, type_oid, type_size, name, type_modifier, result_set,
                           table_oid, table_column);
    trace(pg.log_owner, LOG_DETAIL, "parse_backend_row_description_message: set_column_description done");
  }
  body.expect_end();
  trace(pg.log_owner, LOG_EXIT, "parse_backend_row_description_message");
}

// Why a DataRow's body (what follows its length word) does not hold exactly the values its
// length words announce, or null when it does; `columns` receives its column count.
const char* data_row_fault(const unsigned char* body, std::size_t size, std::size_t& columns) {
  if (size < 2) return "server message shorter than its contents";
  columns = std::size_t{body[0]} << 8 | body[1];
  const unsigned char* p = body + 2;
  const unsigned char* const end = body + size;
  for (std::size_t i = 0; i < columns; ++i) {
    if (end - p < 4) return "server message shorter than its contents";
    const auto length = static_cast<std::int32_t>(read_be32(p));
    p += 4;
    if (length == -1) continue;
    if (length < 0) return "negative value length in DataRow";
    if (end - p < length) return "server message shorter than its contents";
    p += length;
  }
  return p == end ? nullptr : "trailing bytes in server message";
}

// Whether the handle the loop logs for has anything logged.
bool logging(const protocol_state& pg) { return pg.log_owner != nullptr && pg.log_owner->log_flags != 0; }

// A checked DataRow body rewritten with its text values in UTF-8: each length word and value
// of the session's encoding replaced by those of the value's UTF-8 form.
std::string row_in_utf8(protocol_state& pg, const unsigned char* row, std::size_t size, std::size_t columns) {
  std::string out(reinterpret_cast<const char*>(row), 2);
  out.reserve(size + size / 2);
  msg_reader values(row + 2, size - 2);
  for (std::size_t i = 0; i < columns; ++i) {
    const std::int32_t length = values.int32();
    std::string_view value;
    if (length > 0) value = {reinterpret_cast<const char*>(values.bytes(static_cast<std::size_t>(length))),
                             static_cast<std::size_t>(length)};
    std::string converted;
    if (length > 0 && !(i < pg.binary_columns.size() && pg.binary_columns[i])) {
      converted = text_from_session(pg, value);
      value = converted;
    }
    if (value.size() > max_message_length) throw protocol_violation("a value grew past the largest message");
    const auto n = static_cast<std::uint32_t>(length < 0 ? length : static_cast<std::int32_t>(value.size()));
    const char word[] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                         static_cast<char>(n)};
    out.append(word, sizeof word).append(value);
  }
  return out;
}

void handle_data_row(protocol_state& pg, msg_reader& body) {
  std::size_t size = body.remaining();
  const unsigned char* row = body.bytes(size);
  // The whole row is checked before a value of it enters the cache.
  std::size_t columns = 0;
  if (const char* fault = data_row_fault(row, size, columns)) throw protocol_violation(fault);

  // Text in another encoding than UTF-8 is converted into a row of its own, which the cache
  // copies like any row that is not viewed in place.
  std::string converted;
  std::shared_ptr<const mapped_block> viewed = pg.row_block;
  if (!pg.encoding.is_utf8()) {
    converted = row_in_utf8(pg, row, size, columns);
    row = reinterpret_cast<const unsigned char*>(converted.data());
    size = converted.size();
    viewed.reset();
  }

  const std::int64_t result_set = pg.cache.result_set_count;
  // The common case, neither a large row viewed in place nor values logged: one pass.
  if (!viewed && !logging(pg)) {
    cache_row(pg.cache, row + 2, columns, result_set);
    return;
  }
  msg_reader values(row + 2, size - 2);
  for (std::size_t i = 0; i < columns; ++i) {
    const auto column = static_cast<std::int64_t>(i);
    const std::int32_t length = values.int32();
    if (length == -1) {
      trace(pg.log_owner, LOG_DETAIL,
            "Cache data() : Column Count:%d, NULL column, size_of_column:%d, result set:%d ",
            static_cast<int>(column), static_cast<int>(length), static_cast<int>(result_set));
      cache_column(pg.cache, column, nullptr, -1, result_set);
      continue;
    }
    const auto* value = values.bytes(static_cast<std::size_t>(length));
    dump(pg.log_owner, value, static_cast<std::size_t>(length),
         "Cache data() : Column Count:%d, size of column:%d Result set:%d", static_cast<int>(column),
         static_cast<int>(length), static_cast<int>(result_set));
    if (viewed)
      cache_column_in_place(pg.cache, column, reinterpret_cast<const char*>(value), length, result_set,
                            viewed);
    else
      cache_column(pg.cache, column, reinterpret_cast<const char*>(value), length, result_set);
  }
}

// The number at the end of a command tag ("INSERT 0 5", "UPDATE 3"): the last space-separated
// word, when it is all digits.
std::optional<std::int64_t> tag_count(std::string_view tag) {
  const std::size_t space = tag.rfind(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view word = tag.substr(space + 1);
  if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return n;
}

// Tags of these commands set the rows-affected count even without a number («CREATE TABLE»,
// «DROP TABLE», «COMMIT», «SET» give 0); other tags without one («BEGIN», «ROLLBACK»,
// «SAVEPOINT», «RELEASE», «DEALLOCATE», «ALTER TABLE») leave it as it was, so that the count
// of the statement before them survives.
bool tag_sets_count(std::string_view tag) {
  if (tag.starts_with("DELETE") || tag.starts_with("DROP")) return true;
  if (tag == "SAVEPOINT") return false;
  return !tag.empty() && std::string_view("IUSMFC").find(tag.front()) != std::string_view::npos;
}

void handle_command_complete(protocol_state& pg, msg_reader& body) {
  const std::string_view tag = body.cstring();
  body.expect_end();
  pg.last_command_tag.assign(tag);
  if (const auto n = tag_count(tag))
    set_number_of_rows_returned_from_sql_command_response(pg.cache, *n);
  else if (tag_sets_count(tag))
    set_number_of_rows_returned_from_sql_command_response(pg.cache, 0);
}

void handle_empty_query_response(protocol_state&, msg_reader& body) {
  body.expect_end();
}

void handle_no_data(protocol_state& pg, msg_reader& body) {
  body.expect_end();
  set_number_of_rows_returned_from_sql_command_response(pg.cache, 0);
}

// The fields of an ErrorResponse or NoticeResponse that the driver uses.
struct server_message_fields {
  std::string_view severity;           // 'S', possibly localised
  std::string_view severity_internal;  // 'V', never localised (servers from 9.6 on)
  std::string_view sqlstate;           // 'C'
  std::string_view text;               // 'M'
};

server_message_fields read_message_fields(msg_reader& body) {
  server_message_fields f;
  for (;;) {
    const std::uint8_t code = body.byte();
    if (code == 0) break;
    const std::string_view value = body.cstring();
    switch (code) {
      case 'S': f.severity = value; break;
      case 'V': f.severity_internal = value; break;
      case 'C': f.sqlstate = value; break;
      case 'M': f.text = value; break;
      default: break;
    }
  }
  body.expect_end();
  return f;
}

// An ErrorResponse always ends the command with an error, and it is always posted, a FATAL or
// PANIC (the server ends the session after it) like any other: the statement whose reply it
// ends must learn why its result stopped.
void handle_error_response(protocol_state& pg, msg_reader& body) {
  const server_message_fields f = read_message_fields(body);
  set_number_of_rows_returned_from_sql_command_response(pg.cache, 0);

  const std::string_view given_severity = !f.severity.empty()            ? f.severity
                                          : !f.severity_internal.empty() ? f.severity_internal
                                                                         : std::string_view("ERROR");
  const std::string severity = text_from_session(pg, given_severity);
  const std::string sqlstate(f.sqlstate.size() == 5 ? f.sqlstate : std::string_view("HY000"));
  const std::string text = text_from_session(pg, f.text);
  if (sqlstate == "23503")
    pg.last_server_error = "Foreign Key Violation";
  else if (sqlstate == "23505")
    pg.last_server_error = "Unique Value Violation";
  else
    pg.last_server_error = "Server returned error";

  report(pg, {server_report::kind::error, severity, sqlstate, text});

  pg.last_cmd_was_error = true;
  ++pg.ready_count;
}

// Notices and warnings reach the application as 01000 records (pyodbc's cursor.messages, DBI's
// warnings); the entry point then returns SQL_SUCCESS_WITH_INFO.
void handle_notice_response(protocol_state& pg, msg_reader& body) {
  const server_message_fields f = read_message_fields(body);
  const std::string_view given_severity = !f.severity.empty() ? f.severity : std::string_view("NOTICE");
  const std::string severity = text_from_session(pg, given_severity);
  const std::string sqlstate(f.sqlstate);
  const std::string text = text_from_session(pg, f.text);
  report(pg, {server_report::kind::notice, severity, sqlstate, text});
}

bool send_copy_fail(protocol_state& pg) {
  const std::vector<unsigned char> msg = msg_builder('f').cstring(copy_fail_text).finish();
  trace(pg.log_owner, LOG_DETAIL, "Refusing COPY FROM STDIN with CopyFail");
  bool sent = false;
  {
    std::lock_guard lock(pg.write_mutex);
    sent = pg.transport.send_all(msg.data(), msg.size());
  }
  if (!sent) mark_broken(pg, "sending CopyFail failed");
  return sent;
}

// Messages that are recognised but not processed: skipped by their length.
const char* skipped_message_text(unsigned char type) {
  switch (type) {
    case '1': return "Received ERROR: BACKEND_PARSE_COMPLETE message";
    case '2': return "ERROR! Received BACKEND_BIND_COMPLETE_MESSAGE message";
    case '3': return "ERROR! Received BACKEND_CLOSE_COMPLETE_MESSAGE message";
    case 'A': return "ERROR: Received BACKEND_NOTIFICATION_RESPONSE message";
    case 'B': return "ERROR! Received BACKEND_BIND_MESSAGE message";
    case 'H': return "ERROR: Received BACKEND_COPY_OUT_RESPONSE message";
    case 'd': return "ERROR: Received BACKEND_COPY_DATA message";
    case 'c': return "ERROR: Received BACKEND_COPY_DONE message";
    case 'V': return "ERROR: Received BACKEND_FUNCTION_CALL_RESPONSE message";
    case 's': return "Received ERROR: BACKEND_PORTAL_SUSPENDED message";
    case 't': return "ERROR: Received BACKEND_PARAMATER_DESCRIPTION message";
    default: return nullptr;
  }
}

int dispatch(protocol_state& pg, unsigned char type, msg_reader& body) {
  switch (type) {
    case 'R':
      trace(pg.log_owner, LOG_DETAIL, "Received BACKEND_AUTHENTICATION_MESSAGE message");
      handle_authentication(pg, body);
      break;
    case 'K':
      trace(pg.log_owner, LOG_DETAIL, "Received BACKEND_KEY_DATA_MESSAGE message");
      handle_backend_key_data(pg, body);
      break;
    case 'S':
      trace(pg.log_owner, LOG_DETAIL, "Received BACKEND_PARAMATER_STATUS message");
      handle_parameter_status(pg, body);
      break;
    case 'Z':
      trace(pg.log_owner, LOG_DETAIL, "Received BACKEND_READY_FOR_QUERY message");
      handle_ready_for_query(pg, body);
      break;
    case 'T':
      parse_backend_row_description_message(pg, body);
      trace(pg.log_owner, LOG_DETAIL, "Received BACKEND_ROW_DESCRIPTION message");
      break;
    case 'D':
      trace(pg.log_owner, LOG_DETAIL, "Received BACKEND_DATA_ROW message");
      handle_data_row(pg, body);
      break;
    case 'C':
      trace(pg.log_owner, LOG_DETAIL, "Received BACKEND_COMMAND_COMPLETE_MESSAGE message");
      handle_command_complete(pg, body);
      break;
    case 'I':
      trace(pg.log_owner, LOG_DETAIL, "Received BACKEND_EMPTY_QUERY_RESPONSE message");
      handle_empty_query_response(pg, body);
      break;
    case 'n':
      trace(pg.log_owner, LOG_DETAIL, "Received BACKEND_NO_DATA message");
      handle_no_data(pg, body);
      break;
    case 'E':
      trace(pg.log_owner, LOG_DETAIL, "Received BACKEND_ERROR_RESPONSE message");
      handle_error_response(pg, body);
      break;
    case 'N':
      trace(pg.log_owner, LOG_DETAIL, "Received BACKEND_NOTICE_RESPONSE message");
      handle_notice_response(pg, body);
      break;
    case 'G':
    case 'W':
      // The server waits for COPY data that will never come: refuse the copy so that it ends
      // the command with an error and goes on to ReadyForQuery.
      trace(pg.log_owner, LOG_DETAIL, type == 'G' ? "ERROR: Received BACKEND_COPY_IN_RESPONSE message"
                                          : "ERROR: Received BACKEND_COPY_BOTH_RESPONSE message");
      body.rest();
      if (!send_copy_fail(pg)) return -1;
      break;
    default:
      if (const char* text = skipped_message_text(type)) {
        trace(pg.log_owner, LOG_DETAIL, text);
        body.rest();
        return 0;
      }
      trace(pg.log_owner, LOG_DETAIL, "!!! ERROR !!! Received unmatched response from server.");
      body.rest();
      return 1;
  }
  body.expect_end();
  return 0;
}

}  // namespace

void mark_broken(protocol_state& pg, const char* reason) {
  pg.connection_broken = true;
  trace(pg.log_owner, LOG_ERROR, "Connection to the server is broken: %s", reason != nullptr ? reason : "");
}

// A read or write failed: the stream is broken. When a bound on waiting ended it once the
// session was up, that is what the application is told: the server gave no sign of life in the
// grace after a timed-out query was cancelled, or within the connection timeout.
void transfer_failed(protocol_state& pg, const char* reason) {
  if (pg.transport.abandoned() && pg.protocol_started)
    report(pg, {server_report::kind::driver_error, "", "08S01",
                "the server did not answer after the timed-out query was cancelled; the connection is closed"});
  else if (pg.transport.timed_out() && pg.protocol_started)
    report(pg, {server_report::kind::driver_error, "", "HYT01",
                "the server did not answer within the connection timeout"});
  mark_broken(pg, reason);
}

void mark_connection_broken(my_connection* conn, const char* reason) {
  if (conn != nullptr && conn->pg) mark_broken(*conn->pg, reason);
}

int parse_server_message(protocol_state& pg, const unsigned char* msg, std::size_t length) {
  if (pg.connection_broken) return -1;
  if (msg == nullptr || length < header_size) {
    mark_broken(pg, "incomplete message header");
    return -1;
  }
  const unsigned char type = msg[0];
  const std::uint32_t declared = read_be32(msg + 1);
  if (!length_fits(type, declared)) {
    mark_broken(pg, bad_length_reason(type, declared).c_str());
    return -1;
  }
  if (length != std::size_t{declared} + 1) {
    mark_broken(pg, "message length does not match the bytes handed over");
    return -1;
  }
  dump(pg.log_owner, msg, length, "parse_buffer_from_server data of size:%d", static_cast<int>(length));
  msg_reader body(msg + header_size, declared - 4);
  try {
    return dispatch(pg, type, body);
  } catch (const protocol_violation& e) {
    mark_broken(pg, e.what());
  } catch (const auth_failure& e) {
    report(pg, {server_report::kind::driver_error, "", "08001", e.what()});
    mark_broken(pg, e.what());
  } catch (const std::bad_alloc&) {
    report(pg, {server_report::kind::driver_error, "", "HY001", ""});
    mark_broken(pg, "out of memory while handling a message");
  } catch (const std::exception& e) {
    mark_broken(pg, e.what());
  }
  return -1;
}

int parse_buffer_from_server(my_connection* conn, const unsigned char* msg, std::size_t length) {
  if (conn == nullptr || !conn->pg) return -1;
  return parse_server_message(*conn->pg, msg, length);
}

int read_server_message(protocol_state& pg) {
  if (pg.connection_broken) return -1;
  try {
    if (pg.rx_begin == pg.rx_end) {
      pg.rx_begin = pg.rx_end = 0;
      // A buffer grown for one huge message is not kept for the connection's life.
      if (pg.rx.size() < receive_buffer_initial_size || pg.rx.size() > receive_buffer_keep_limit)
        pg.rx = mapped_block(receive_buffer_initial_size);
    }
    if (!fill_to(pg, header_size)) return -1;
    const unsigned char type = pg.rx[pg.rx_begin];
    const std::uint32_t declared = read_be32(pg.rx.data() + pg.rx_begin + 1);
    if (!length_fits(type, declared)) {
      mark_broken(pg, bad_length_reason(type, declared).c_str());
      return -1;
    }
    const std::size_t total = std::size_t{declared} + 1;
    if (!fill_to(pg, total)) return -1;
    if (type == 'D' && total >= shared_row_threshold) return parse_shared_row(pg, total);
    // Taken after the reads: they may have moved the buffer.
    const int rc = parse_server_message(pg, pg.rx.data() + pg.rx_begin, total);
    pg.rx_begin += total;
    if (pg.rx_begin == pg.rx_end) pg.rx_begin = pg.rx_end = 0;
    return rc;
  } catch (const std::bad_alloc&) {
    report(pg, {server_report::kind::driver_error, "", "HY001", ""});
    mark_broken(pg, "out of memory for a server message");
    return -1;
  }
}

bool take_buffered_row(protocol_state& pg, std::size_t columns, std::int64_t result_set,
                       const row_sink& sink) {
  result_cache& cache = pg.cache;
  if (pg.connection_broken || cache.used != 0 || cache.ring_needs_allocation ||
      cache.result_set_count != result_set || pg.rx_end - pg.rx_begin < header_size || logging(pg) ||
      !pg.encoding.is_utf8())
    return false;
  const unsigned char* msg = pg.rx.data() + pg.rx_begin;
  const std::uint32_t declared = read_be32(msg + 1);
  const std::size_t total = std::size_t{declared} + 1;
  if (msg[0] != 'D' || declared < 4 || total >= shared_row_threshold || pg.rx_end - pg.rx_begin < total)
    return false;
  // The same checks as the message loop's, before any value is handed over; a row that fails
  // them is left to the loop, which ends the connection.
  std::size_t row_columns = 0;
  if (data_row_fault(msg + header_size, declared - 4, row_columns) != nullptr || row_columns != columns)
    return false;
  const unsigned char* p = msg + header_size + 2;
  for (std::size_t i = 0; i < columns; ++i) {
    const auto length = static_cast<std::int32_t>(read_be32(p));
    p += 4;
    if (length < 0) {
      sink.take(sink.context, i, nullptr, -1);
      continue;
    }
    const char* data = reinterpret_cast<const char*>(p);
    p += length;
    const std::size_t kept = kept_value_length(cache, data, static_cast<std::size_t>(length),
                                               static_cast<std::int64_t>(i), result_set);
    sink.take(sink.context, i, data, static_cast<std::int64_t>(kept));
  }
  pg.rx_begin += total;
  if (pg.rx_begin == pg.rx_end) pg.rx_begin = pg.rx_end = 0;
  return true;
}

int postgres_server_read_loop(my_connection* conn) {
  if (conn == nullptr || !conn->pg) return -1;
  return read_server_message(*conn->pg);
}

bool reply_cut_short(const my_connection* conn) {
  return conn != nullptr && conn->pg && conn->pg->connection_broken && conn->pg->awaiting_ready;
}

bool reply_complete(const protocol_state& pg) { return pg.connection_broken || !pg.awaiting_ready; }

bool get_command_cycle_complete_flag(const my_connection* conn) {
  return conn == nullptr || !conn->pg || reply_complete(*conn->pg);
}

bool get_last_cmd_was_error_status(const my_connection* conn) {
  return conn != nullptr && conn->pg && conn->pg->last_cmd_was_error;
}

const char* get_last_postgres_server_error(const my_connection* conn) {
  return conn != nullptr && conn->pg ? conn->pg->last_server_error : nullptr;
}
