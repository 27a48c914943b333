// The backend message loop, fed through a socketpair: framing, the handlers' effect on the
// protocol state and the result cache, server errors as diagnostics, skipped messages, the
// CopyFail answer, and malformed input that must break the connection without a crash.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diag.h"
#include "handles.h"
#include "log.h"
#include "postgres_state_machine.h"
#include "protocol_state.h"
#include "query_send.h"
#include "result_cache.h"
#include "wire.h"

namespace {

using bytes = std::vector<unsigned char>;
using value = std::optional<std::string>;

// `prefix` followed by the decimal number, built by appending: g++ 12 at -O2 warns wrongly
// (-Wrestrict) about the insert that "text" + std::to_string(n) makes.
std::string numbered(const char* prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// --- server messages ------------------------------------------------------------------------

struct field {
  std::string name;
  std::uint32_t type_oid;
  // Size and modifier default to -1, so most test columns need only a name and a type oid.
  std::int16_t type_size = -1;
  std::int32_t type_modifier = -1;
};

// A RowDescription ('T') body is a 16-bit field count, then per field its NUL-terminated name,
// table oid, attribute number, type oid, type size, type modifier and format code. Every field
// here claims table oid 16384, attribute 1 and text format, so the column numbers the loop reports
// must come from field positions, as the column_number check below expects.
bytes row_description(const std::vector<field>& fields) {
  msg_builder b('T');
  b.int16(static_cast<std::int16_t>(fields.size()));
  for (const auto& f : fields) {
    b.cstring(f.name).int32(16384).int16(1).int32(static_cast<std::int32_t>(f.type_oid));
    b.int16(f.type_size).int32(f.type_modifier).int16(0);
  }
  return b.finish();
}

// A DataRow ('D') body is a 16-bit value count, then for each value a 32-bit length and its bytes.
// NULL is length -1 with no bytes, which keeps NULL distinct from an empty string of length 0.
bytes data_row(const std::vector<value>& values) {
  msg_builder b('D');
  b.int16(static_cast<std::int16_t>(values.size()));
  for (const auto& v : values) {
    if (!v) {
      b.int32(-1);
    } else {
      b.int32(static_cast<std::int32_t>(v->size())).raw(*v);
    }
  }
  return b.finish();
}

// CommandComplete carries only the NUL-terminated command tag, which is where the row count is
// read from.
bytes command_complete(const std::string& tag) { return msg_builder('C').cstring(tag).finish(); }
// ReadyForQuery's one-byte body is the transaction status: 'I' idle, 'T' inside a transaction, 'E'
// inside a failed one.
bytes ready_for_query(char status = 'I') {
  return msg_builder('Z').byte(static_cast<std::uint8_t>(status)).finish();
}

// This is the body shape of ErrorResponse and NoticeResponse: pairs of a field code byte and a
// NUL-terminated text, closed by one zero byte.
bytes fields_message(char type, const std::vector<std::pair<char, std::string>>& fields) {
  msg_builder b(type);
  for (const auto& [code, text] : fields) b.byte(static_cast<std::uint8_t>(code)).cstring(text);
  b.byte(0);
  return b.finish();
}

// A message with an arbitrary body; the length word counts it as declared.
bytes raw_message(char type, const bytes& body) {
  msg_builder b(type);
  b.raw(body.data(), body.size());
  return b.finish();
}

// A header whose length word says whatever the test wants.
bytes header(char type, std::uint32_t length) {
  // Only the five header bytes are built, with the length big-endian: 0x40000001 becomes 40 00 00
  // 01. Nothing follows unless the caller appends it, which lets a declared length disagree with
  // the bytes sent.
  return {static_cast<unsigned char>(type), static_cast<unsigned char>(length >> 24),
          static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 8),
          static_cast<unsigned char>(length)};
}

bytes concat(std::initializer_list<bytes> parts) {
  bytes out;
  // Joining messages lets one write carry a whole reply, so the loop may find several messages in
  // a single read.
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Widens each byte to one UTF-16 unit, which matches only ASCII text. Every expected SQLSTATE and
// message in these tests is ASCII.
std::u16string u(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// --- fixture --------------------------------------------------------------------------------

// A connection whose transport is one end of a socketpair; the test plays the server on the
// other end. Writes happen on a helper thread so that messages larger than the socket buffer
// can be fed while the loop reads.
class MessageLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    env = new_environment();
    conn = new_connection(env, SQL_OV_ODBC3);
    attach_protocol_state(conn);
    stmt = new_statement(conn);
    int sv[2];
    // The transport adopts sv[0], and the test keeps sv[1] as the server's end. TearDown closes
    // only that one.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    conn->pg->transport.adopt_fd(sv[0]);
    peer = sv[1];
  }
  void TearDown() override {
    // Joining the writer first keeps it from writing to a descriptor that is about to be closed.
    // Tests that reset per case call TearDown and SetUp in turn, so nothing may be left running.
    if (writer.joinable()) writer.join();
    if (peer >= 0) close(peer);
    release_environment(env);
  }

  // Writes the bytes (and then closes the server's end when asked) in the background.
  void feed(bytes data, bool then_close = false) {
    // Joining any earlier writer keeps one thread on the peer at a time and the feeds in order.
    if (writer.joinable()) writer.join();
    writer = std::thread([this, data = std::move(data), then_close] {
      std::size_t done = 0;
      while (done < data.size()) {
        ssize_t n = write(peer, data.data() + done, data.size() - done);
        // A failed write ends the feed quietly. Whatever was not sent then shows up as a missing
        // message in the loop's results.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      // Shutting only the write side lets the loop see end of stream after the fed bytes, while
      // the test can still read what the driver writes back.
      if (then_close) shutdown(peer, SHUT_WR);
    });
  }
  void finish_feeding() {
    if (writer.joinable()) writer.join();
  }

  // One call handles one server message. As these tests use it, it returns 0 when the message was
  // handled, 1 for a message the loop did not expect, and -1 once the connection is broken.
  int read_one() { return postgres_server_read_loop(conn); }
  // Reads `n` messages, expecting each to be handled.
  void read_handled(int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(read_one(), 0) << "message " << i;
  }

  // Everything the cache hands out, in order: values, "[NULL]", and "[NEXT RESULT SET]" where
  // the values' result set changes.
  std::vector<std::string> drain() {
    std::vector<std::string> out;
    // Result sets are numbered from 1, so 0 means none seen yet and no marker goes before the
    // first value. A result set without rows leaves no cells and so gets no marker of its own.
    std::int64_t result_set = 0;
    while (const cache_cell* cell = peek_cache(conn)) {
      if (result_set != 0 && cell->result_set != result_set) out.emplace_back("[NEXT RESULT SET]");
      result_set = cell->result_set;
      if (cell->length < 0)
        out.emplace_back("[NULL]");
      else
        out.emplace_back(cell->bytes());
      pop_cache(conn);
    }
    return out;
  }
  // The next value as text ("[NULL]" for NULL); fails the test when the cache is empty.
  std::string next_value() {
    const cache_cell* cell = peek_cache(conn);
    EXPECT_NE(cell, nullptr);
    if (cell == nullptr) return "[EMPTY]";
    std::string v = cell->length < 0 ? "[NULL]" : std::string(cell->bytes());
    pop_cache(conn);
    return v;
  }

  // Opens a reply as the Query sender does.
  void query_sent() {
    // Setting awaiting_ready lets the next ReadyForQuery end the reply. Clearing the error flag
    // means any error seen afterwards was raised by this reply.
    conn->pg->awaiting_ready = true;
    conn->pg->last_cmd_was_error = false;
  }

  protocol_state& pg() { return *conn->pg; }

  my_environment* env = nullptr;
  my_connection* conn = nullptr;
  my_statement* stmt = nullptr;
  int peer = -1;
  std::thread writer;
};

// --- a normal reply -------------------------------------------------------------------------

TEST_F(MessageLoop, SelectReplyFillsDescriptionsCellsAndEndsAtReadyForQuery) {
  query_sent();
  feed(concat({row_description({{"id", 23, 4}, {"name", 1043, -1, 24}}),
               data_row({"1", "alpha"}), data_row({"2", std::nullopt}), data_row({"3", ""}),
               command_complete("SELECT 3"), ready_for_query('T')}));
  // These five are the RowDescription, the three DataRows and the CommandComplete.
  read_handled(5);
  // CommandComplete alone does not end the reply: its ReadyForQuery does.
  EXPECT_FALSE(get_command_cycle_complete_flag(conn));
  ASSERT_EQ(read_one(), 0);
  EXPECT_TRUE(get_command_cycle_complete_flag(conn));
  EXPECT_FALSE(pg().awaiting_ready);
  EXPECT_EQ(pg().transaction_status, 'T');
  // ready_count counts the ReadyForQuery messages handled since SetUp.
  EXPECT_EQ(pg().ready_count, 1);
  EXPECT_FALSE(get_last_cmd_was_error_status(conn));

  EXPECT_EQ(get_num_result_sets(conn), 1);
  std::int64_t columns = 0;
  // The call returns 1 when the result set exists and writes its column count through the pointer.
  // Result sets and columns are both numbered from 1.
  ASSERT_EQ(get_num_columns_in_result_set(conn, &columns, 1), 1);
  EXPECT_EQ(columns, 2);
  const column_description* id = get_column_description(conn, 1, 1);
  const column_description* name = get_column_description(conn, 2, 1);
  ASSERT_NE(id, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(id->name, "id");
  EXPECT_EQ(id->type_oid, 23u);
  EXPECT_EQ(id->type_size, 4);
  EXPECT_EQ(name->name, "name");
  EXPECT_EQ(name->type_oid, 1043u);
  EXPECT_EQ(name->type_size, -1);
  EXPECT_EQ(name->type_modifier, 24);
  // The wire said attribute 1 for both fields, so the 2 here is the field's position in the
  // message.
  EXPECT_EQ(name->column_number, 2);
  EXPECT_EQ(get_column_description(conn, 3, 1), nullptr);

  // The count comes from the tag "SELECT 3", not from counting the DataRows.
  EXPECT_EQ(get_number_of_rows_returned_from_sql_command_response(conn), 3);
  // The empty string of row 3 and the NULL of row 2 come out as different values.
  EXPECT_EQ(drain(), (std::vector<std::string>{"1", "alpha", "2", "[NULL]", "3", ""}));
}

TEST_F(MessageLoop, TwoResultSetsAreSeparatedByOneBoundaryMarker) {
  query_sent();
  feed(concat({row_description({{"a", 25}}), data_row({"a1"}), data_row({"a2"}),
               command_complete("SELECT 2"), row_description({{"x", 23}, {"y", 25}}),
               data_row({"10", "y1"}), command_complete("SELECT 1"), ready_for_query()}));
  // These eight messages are two RowDescriptions, three DataRows, two CommandCompletes and the
  // ReadyForQuery.
  read_handled(8);
  EXPECT_TRUE(get_command_cycle_complete_flag(conn));
  EXPECT_EQ(get_num_result_sets(conn), 2);
  std::int64_t columns = 0;
  ASSERT_EQ(get_num_columns_in_result_set(conn, &columns, 2), 1);
  EXPECT_EQ(columns, 2);
  ASSERT_NE(get_column_description(conn, 2, 2), nullptr);
  EXPECT_EQ(get_column_description(conn, 2, 2)->name, "y");
  // The first result set has one column, so it has no column 2.
  EXPECT_EQ(get_column_description(conn, 2, 1), nullptr);
  EXPECT_EQ(drain(), (std::vector<std::string>{"a1", "a2", "[NEXT RESULT SET]", "10", "y1"}));
}

TEST_F(MessageLoop, ReadyForQueryRecordsTheTransactionStatusAndClearsTheOpenReply) {
  for (char status : {'I', 'T', 'E'}) {
    query_sent();  // an overstated count must not keep the reply open
    // Six bytes is the whole message: type byte, four-byte length and the status.
    ASSERT_EQ(parse_buffer_from_server(conn, ready_for_query(status).data(), 6), 0);
    EXPECT_EQ(pg().transaction_status, status);
    EXPECT_FALSE(pg().awaiting_ready);
    EXPECT_TRUE(get_command_cycle_complete_flag(conn));
  }
  // The count rises once per ReadyForQuery across the three rounds.
  EXPECT_EQ(pg().ready_count, 3);
}

// --- framing and buffering ------------------------------------------------------------------

TEST_F(MessageLoop, ManySmallMessagesInOneWriteAreParsedFromOneRead) {
  query_sent();
  bytes all = row_description({{"n", 23}});
  // The first message's size is kept to work out how many bytes must still be buffered after the
  // first read.
  const std::size_t first_size = all.size();
  constexpr int rows = 500;
  for (int i = 0; i < rows; ++i) {
    bytes row = data_row({std::to_string(i)});
    all.insert(all.end(), row.begin(), row.end());
  }
  all = concat({all, command_complete("SELECT 500"), ready_for_query()});
  // Everything is there, then the server's end closes: any second read would see the end of
  // the stream and break the connection.
  feed(all, true);
  finish_feeding();
  // This one read pulls in the entire stream but handles only the RowDescription.
  ASSERT_EQ(read_one(), 0);
  // Every byte after the first message is still buffered, so the remaining 502 messages must be
  // parsed without touching the socket again.
  EXPECT_EQ(pg().rx_end - pg().rx_begin, all.size() - first_size);
  // rows + 2 covers the 500 DataRows, the CommandComplete and the ReadyForQuery.
  read_handled(rows + 2);
  EXPECT_FALSE(pg().connection_broken);
  EXPECT_TRUE(get_command_cycle_complete_flag(conn));
  const auto values = drain();
  ASSERT_EQ(values.size(), static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i)], std::to_string(i));
  // Now the buffer is empty and the next read meets the closed stream.
  EXPECT_EQ(read_one(), -1);
  EXPECT_TRUE(pg().connection_broken);
}

TEST_F(MessageLoop, MessageLargerThanTheReceiveBufferArrivesIntact) {
  // One MiB is larger than a socket buffer, so the writer thread blocks until the loop has drained
  // part of it. The letters cycle from a to z, so a chunk placed out of order would change the
  // value.
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  big[1000] = '\0';  // an embedded NUL is part of the value
  query_sent();
  feed(concat({row_description({{"blob", 17}}), data_row({big, "tail"}), ready_for_query()}));
  // These three are the RowDescription, the DataRow and the ReadyForQuery.
  read_handled(3);
  // A row this long is viewed where it arrived, not copied into the cache.
  ASSERT_NE(peek_cache(conn), nullptr);
  EXPECT_NE(peek_cache(conn)->block, nullptr);
  EXPECT_EQ(next_value(), big);
  EXPECT_EQ(next_value(), "tail");
  EXPECT_TRUE(get_command_cycle_complete_flag(conn));
}

TEST_F(MessageLoop, RowOfThreeThousandColumnsSurvivesInTheRing) {
  constexpr int n = 3000;
  std::vector<field> fields;
  std::vector<value> first, second;
  for (int i = 0; i < n; ++i) {
    // Each of the 3000 columns is text (oid 25), named from "c0" up.
    fields.push_back({numbered("c", i), 25});
    first.emplace_back(numbered("r1c", i));
    second.emplace_back(numbered("r2c", i));
  }
  query_sent();
  feed(concat({row_description(fields), data_row(first), data_row(second),
               command_complete("SELECT 2"), ready_for_query()}));
  read_handled(5);
  ASSERT_NE(get_column_description(conn, n, 1), nullptr);
  // Names are numbered from 0 and columns from 1, so column 3000 is named "c2999".
  EXPECT_EQ(get_column_description(conn, n, 1)->name, "c2999");
  const auto values = drain();
  // Both rows, 6000 values, are cached together before any value is taken.
  ASSERT_EQ(values.size(), static_cast<std::size_t>(2 * n));
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(values[static_cast<std::size_t>(i)], numbered("r1c", i));
    ASSERT_EQ(values[static_cast<std::size_t>(n + i)], numbered("r2c", i));
  }
}

TEST_F(MessageLoop, EndOfStreamInsideAMessageBreaksTheConnection) {
  struct case_ {
    const char* what;
    bytes sent;
  };
  // The cases end the stream after two of the five header bytes, after 10 of the 96 body bytes the
  // header declares, and before any byte at all.
  const std::vector<case_> cases = {
      {"inside the header", {'D', 0, 0}},
      {"inside the body", concat({header('D', 100), bytes(10, 'x')})},
      {"before anything", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // TearDown then SetUp gives each case a fresh connection and socketpair.
    TearDown();
    SetUp();
    feed(c.sent, true);
    EXPECT_EQ(read_one(), -1);
    EXPECT_TRUE(pg().connection_broken);
    // A broken connection also counts as a finished command cycle, so a caller waiting for
    // ReadyForQuery stops waiting.
    EXPECT_TRUE(get_command_cycle_complete_flag(conn));
    // Once broken, further reads keep returning -1.
    EXPECT_EQ(read_one(), -1);
  }
}

TEST_F(MessageLoop, MalformedMessagesBreakTheConnection) {
  const bytes text_column = row_description({{"t", 25}});
  struct case_ {
    const char* what;
    bytes sent;
  };
  // The length word counts itself, so 4 is its least value. In the RowDescription with more fields
  // than present, the declared 26 bytes are the length word, the count 2, "a" and its NUL, and 18
  // bytes. That is exactly one field's fixed part (4+2+4+2+4+2), so the second field is absent.
  // The field cut short has only 4 of those 18 bytes.
  const std::vector<case_> cases = {
      {"length below 4", header('Z', 3)},
      {"length of 2 GiB, nothing behind it", header('D', 0x80000000u)},
      {"length just above 1 GiB", header('D', 0x40000001u)},
      {"fixed-size message with a huge length", header('Z', 100000)},
      {"ReadyForQuery one byte too long", raw_message('Z', {'I', 0})},
      {"ReadyForQuery with an unknown status", raw_message('Z', {'X'})},
      {"DataRow value length past the end", raw_message('D', {0, 1, 0, 0, 0, 10, 'a', 'b', 'c'})},
      {"DataRow negative length other than -1",
       raw_message('D', {0, 1, 0xFF, 0xFF, 0xFF, 0xFE})},
      {"DataRow with fewer values than its count", raw_message('D', {0, 2, 0, 0, 0, 1, 'a'})},
      {"DataRow with trailing bytes", raw_message('D', {0, 1, 0, 0, 0, 1, 'a', 'z'})},
      {"RowDescription name without terminator", raw_message('T', {0, 1, 'a', 'b', 'c'})},
      {"RowDescription with more fields than present",
       concat({header('T', 4 + 2 + 2 + 18), {0, 2, 'a', 0}, bytes(18, 0)})},
      {"RowDescription field cut short", raw_message('T', {0, 1, 'a', 0, 0, 0, 0, 0})},
      {"ErrorResponse field without terminator", raw_message('E', {'S', 'E', 'R', 'R'})},
      {"ErrorResponse without its closing zero", raw_message('E', {'S', 'E', 0, 'C', '1', 0})},
      {"NoticeResponse field without terminator", raw_message('N', {'M', 'h', 'i'})},
      {"CommandComplete with trailing bytes", raw_message('C', {'S', 'E', 'T', 0, 'x', 'y'})},
      {"CommandComplete tag without terminator", raw_message('C', {'S', 'E', 'T'})},
      {"EmptyQueryResponse with a body", raw_message('I', {0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    query_sent();
    // The server's end stays open: a loop that waited for more bytes would hang here.
    feed(concat({text_column, c.sent}));
    // The first read handles the valid RowDescription sent ahead of the bad message. The second
    // read meets the bad message.
    ASSERT_EQ(read_one(), 0);
    EXPECT_EQ(read_one(), -1);
    EXPECT_TRUE(pg().connection_broken);
    EXPECT_TRUE(get_command_cycle_complete_flag(conn));
    // Nothing of a rejected row reaches the cache, and nothing more is read.
    EXPECT_FALSE(cache_has_data(conn));
    EXPECT_EQ(read_one(), -1);
    // A broken connection refuses even a well-formed message handed to it directly.
    EXPECT_EQ(parse_buffer_from_server(conn, ready_for_query().data(), 6), -1);
  }
}

TEST_F(MessageLoop, HandedOverLengthMustMatchTheLengthWord) {
  const bytes z = ready_for_query();
  // The first message's length word accounts for 6 bytes, but 12 are handed over, so the call
  // fails instead of parsing or ignoring the rest.
  bytes longer = concat({z, z});
  EXPECT_EQ(parse_buffer_from_server(conn, longer.data(), longer.size()), -1);
  EXPECT_TRUE(pg().connection_broken);
}

// --- messages that change nothing -----------------------------------------------------------

TEST_F(MessageLoop, NoticesAndSkippedMessagesBetweenRowsChangeNothingButTheRecords) {
  struct case_ {
    const char* what;
    bytes msg;
    int result;
    int records = 0;  // diagnostic records it posts
  };
  const std::vector<case_> cases = {
      {"NoticeResponse",
       fields_message('N', {{'S', "NOTICE"}, {'V', "NOTICE"}, {'C', "00000"}, {'M', "hello"}}),
       0, 1},
      {"ParseComplete", raw_message('1', {}), 0},
      {"BindComplete", raw_message('2', {}), 0},
      {"CloseComplete", raw_message('3', {}), 0},
      {"NotificationResponse", raw_message('A', {0, 0, 0, 7, 'c', 0, 'p', 0}), 0},
      {"PortalSuspended", raw_message('s', {}), 0},
      {"ParameterDescription", raw_message('t', {0, 1, 0, 0, 0, 23}), 0},
      {"CopyOutResponse", raw_message('H', {0, 0, 1, 0, 0}), 0},
      {"CopyData", raw_message('d', {'1', '\t', 'x', '\n'}), 0},
      {"CopyDone", raw_message('c', {}), 0},
      {"FunctionCallResponse", raw_message('V', {0, 0, 0, 1, '7'}), 0},
      {"Bind", raw_message('B', {0, 0, 0, 0}), 0},
      {"unknown type", raw_message('q', {1, 2, 3, 4, 5}), 1},
  };
  query_sent();
  pg().current_statement = stmt;
  bytes all = concat({row_description({{"v", 25}}), data_row({"before"})});
  for (const auto& c : cases) all = concat({all, c.msg});
  all = concat({all, data_row({"after"}), command_complete("SELECT 2"), ready_for_query()});
  feed(all);
  // These two are the RowDescription and the "before" row.
  read_handled(2);
  // 42 is a marker: any message between the rows that touched the row count would change it.
  set_number_of_rows_returned_from_sql_command_response(conn, 42);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ready = pg().ready_count;
    const int records = get_msg_count(conn) + get_msg_count(stmt);
    ASSERT_EQ(read_one(), c.result);
    EXPECT_EQ(pg().ready_count, ready);
    EXPECT_TRUE(pg().awaiting_ready);
    EXPECT_FALSE(pg().last_cmd_was_error);
    EXPECT_FALSE(pg().connection_broken);
    EXPECT_EQ(get_number_of_rows_returned_from_sql_command_response(conn), 42);
    EXPECT_EQ(get_num_result_sets(conn), 1);
    // Only the notice and the message of unknown type post a record, one each.
    EXPECT_EQ(get_msg_count(conn) + get_msg_count(stmt), records + c.records);
  }
  // The notice is a warning on the statement whose reply carried it.
  ASSERT_EQ(get_msg_count(stmt), 1);
  // The notice is posted with SQLSTATE 01000 whatever code the server sent, here 00000.
  EXPECT_EQ(get_msg_record(stmt, 1)->sqlstate.units, u"01000");
  EXPECT_EQ(get_msg_record(stmt, 1)->message.units,
            u"[Tarnwell][Postgres Driver][Postgres]NOTICE(00000): hello");
  // These three are the "after" row, the CommandComplete and the ReadyForQuery.
  read_handled(3);
  EXPECT_TRUE(get_command_cycle_complete_flag(conn));
  EXPECT_EQ(drain(), (std::vector<std::string>{"before", "after"}));
}

TEST_F(MessageLoop, CopyInIsRefusedWithCopyFail) {
  // 'G' is CopyInResponse and 'W' is CopyBothResponse. Both ask the client for data, and the loop
  // answers both the same way.
  for (char type : {'G', 'W'}) {
    SCOPED_TRACE(type);
    TearDown();
    SetUp();
    // Setting the report target makes the server's answering error land on stmt, as the count at
    // the end checks.
    conn->report_target = stmt;
    query_sent();
    feed(raw_message(type, {0, 0, 1, 0, 0}));
    ASSERT_EQ(read_one(), 0);
    // Joining the writer before reading the peer leaves only the bytes the loop wrote back to be
    // read there.
    finish_feeding();

    const std::string text = "COPY FROM STDIN is not supported by this driver";
    bytes expected = msg_builder('f').cstring(text).finish();
    // One type byte, the four-byte length, the text and its NUL.
    ASSERT_EQ(expected.size(), 1 + 4 + text.size() + 1);
    bytes got(expected.size());
    std::size_t have = 0;
    // A stream socket may return the message in pieces, so reading goes on until all of it is in.
    while (have < got.size()) {
      ssize_t n = read(peer, got.data() + have, got.size() - have);
      ASSERT_GT(n, 0);
      have += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(got, expected);

    // The server answers with an error and ends the reply.
    feed(concat({fields_message('E', {{'S', "ERROR"},
                                      {'V', "ERROR"},
                                      {'C', "57014"},
                                      {'M', "COPY from stdin failed: " + text}}),
                 ready_for_query()}));
    read_handled(2);
    EXPECT_TRUE(get_command_cycle_complete_flag(conn));
    EXPECT_TRUE(get_last_cmd_was_error_status(conn));
    EXPECT_EQ(get_msg_count(stmt), 1);
  }
}

TEST_F(MessageLoop, CopyFailThatCannotBeSentBreaksTheConnection) {
  // With the server's end closed the CopyFail cannot be written, and the loop reports a broken
  // connection instead of carrying on.
  close(peer);
  peer = -1;
  const bytes g = raw_message('G', {0, 0, 0});
  EXPECT_EQ(parse_buffer_from_server(conn, g.data(), g.size()), -1);
  EXPECT_TRUE(pg().connection_broken);
}

// --- server errors --------------------------------------------------------------------------

TEST_F(MessageLoop, ErrorResponsesArePostedOnTheRightHandle) {
  enum class where { error_stmt, current_stmt, connection };
  struct case_ {
    const char* what;
    std::vector<std::pair<char, std::string>> fields;
    bool set_error_stmt;
    bool set_current_stmt;
    where target;
    std::string sqlstate;
    std::string message;
    std::string last_error;
  };
  const std::string prefix = "[Tarnwell][Postgres Driver][Postgres]";
  // Each case sets the error-report statement (conn->report_target), the current statement, both
  // or neither. It names the handle that must get the one record, its SQLSTATE and text, and the
  // last-error string. Server codes 42P01 and 28P01 are posted as 42S02 and 28000, the rest as
  // sent. The text shows the S severity as sent, so localised words appear unchanged.
  const std::vector<case_> cases = {
      {"ERROR goes to the statement whose reply it ends, not to the entry point's handle",
       {{'S', "ERROR"}, {'V', "ERROR"}, {'C', "42P01"}, {'M', "relation \"t\" does not exist"},
        {'P', "15"}, {'F', "parse_relation.c"}, {'L', "1392"}, {'R', "parserOpenTable"}},
       true, true, where::error_stmt, "42S02",
       prefix + "ERROR(42P01): relation \"t\" does not exist", "Server returned error"},
      {"ERROR on the current statement when no error-report statement is set",
       {{'S', "ERROR"}, {'V', "ERROR"}, {'C', "42601"}, {'M', "syntax error"}}, false, true,
       where::current_stmt, "42601", prefix + "ERROR(42601): syntax error",
       "Server returned error"},
      {"ERROR on the connection when no statement is known",
       {{'S', "ERROR"}, {'C', "42601"}, {'M', "syntax error"}}, false, false,
       where::connection, "42601", prefix + "ERROR(42601): syntax error",
       "Server returned error"},
      {"FATAL goes to the statement whose rows it cuts short",
       {{'S', "FATAL"}, {'V', "FATAL"}, {'C', "57P01"}, {'M', "terminating connection"}}, true,
       true, where::error_stmt, "57P01", prefix + "FATAL(57P01): terminating connection",
       "Server returned error"},
      {"PANIC outside any entry point goes to the connection",
       {{'S', "PANIC"}, {'C', "XX000"}, {'M', "out of disk"}}, false, false, where::connection,
       "XX000", prefix + "PANIC(XX000): out of disk", "Server returned error"},
      {"an error of the driver's own command reaches the entry point's statement",
       {{'S', "ERROR"}, {'C', "23505"}, {'M', "duplicate key value"}}, true, false,
       where::error_stmt, "23505", prefix + "ERROR(23505): duplicate key value",
       "Unique Value Violation"},
      {"foreign key violation is posted",
       {{'S', "ERROR"}, {'V', "ERROR"}, {'C', "23503"}, {'M', "violates foreign key"}}, true,
       false, where::error_stmt, "23503", prefix + "ERROR(23503): violates foreign key",
       "Foreign Key Violation"},
      {"localised severity is classified by V and shown as sent",
       {{'S', "FEHLER"}, {'V', "ERROR"}, {'C', "42P01"}, {'M', "Relation existiert nicht"}}, true,
       false, where::error_stmt, "42S02", prefix + "FEHLER(42P01): Relation existiert nicht",
       "Server returned error"},
      {"localised FATAL while connecting goes to the connection",
       {{'S', "SCHWERWIEGEND"}, {'V', "FATAL"}, {'C', "28P01"}, {'M', "Passwort"}}, false, false,
       where::connection, "28000", prefix + "SCHWERWIEGEND(28P01): Passwort",
       "Server returned error"},
      {"unreadable severity without V is still an error on the statement",
       {{'S', "FEHLER"}, {'C', "42601"}, {'M', "Syntaxfehler"}}, true, false, where::error_stmt,
       "42601", prefix + "FEHLER(42601): Syntaxfehler", "Server returned error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // This second statement is the handle that must stay without records in every case.
    my_statement* other = new_statement(conn);
    // With both set, the entry point's handle is `other`: the reply's owner must win.
    if (c.set_current_stmt) {
      pg().current_statement = stmt;
      if (c.set_error_stmt) conn->report_target = other;
    } else if (c.set_error_stmt) {
      conn->report_target = stmt;
    }
    query_sent();
    // 7 is a marker for the row count, which the error must reset to 0.
    set_number_of_rows_returned_from_sql_command_response(conn, 7);
    feed(fields_message('E', c.fields));
    ASSERT_EQ(read_one(), 0);

    // The handle that must receive it is `stmt` in both statement cases; `other` must stay
    // empty.
    handle_header* expected =
        c.target == where::connection ? static_cast<handle_header*>(conn) : stmt;
    ASSERT_EQ(get_msg_count(expected), 1);
    EXPECT_EQ(get_msg_record(expected, 1)->sqlstate.units, u(c.sqlstate));
    EXPECT_EQ(get_msg_record(expected, 1)->message.units, u(c.message));
    // The sum shows the record was posted once, on one handle only.
    EXPECT_EQ(get_msg_count(conn) + get_msg_count(stmt) + get_msg_count(other), 1);

    // The last-error string follows the SQLSTATE: 23505 gives "Unique Value Violation", 23503
    // gives "Foreign Key Violation", and every other case gets the generic text.
    EXPECT_STREQ(get_last_postgres_server_error(conn), c.last_error.c_str());
    EXPECT_TRUE(get_last_cmd_was_error_status(conn));
    // ready_count is already 1 after the ErrorResponse alone, before its ReadyForQuery arrives.
    EXPECT_EQ(pg().ready_count, 1);
    EXPECT_EQ(get_number_of_rows_returned_from_sql_command_response(conn), 0);
    // The reply goes on until its ReadyForQuery.
    EXPECT_FALSE(get_command_cycle_complete_flag(conn));
    feed(ready_for_query());
    ASSERT_EQ(read_one(), 0);
    EXPECT_TRUE(get_command_cycle_complete_flag(conn));
  }
}

// --- command completion ---------------------------------------------------------------------

TEST(MessageLoopTags, CommandCompleteSetsTheRowsAffectedCount) {
  // 99 is restored before each tag, so a tag that leaves the count alone can be told apart from
  // one that sets it.
  constexpr std::int64_t unchanged = 99;
  struct case_ {
    const char* tag;
    std::int64_t rows;
  };
  // A tag ending in a number sets the count from its last number, so the oid in "INSERT 16385 1"
  // is skipped and a value wider than 32 bits survives. BEGIN, ROLLBACK, DEALLOCATE, ALTER TABLE
  // and the empty tag keep 99. CREATE TABLE, DROP TABLE, COMMIT and SET reset it to 0.
  const std::vector<case_> cases = {
      {"INSERT 0 5", 5},     {"INSERT 16385 1", 1}, {"UPDATE 3", 3},       {"DELETE 2", 2},
      {"SELECT 4", 4},       {"SELECT 0", 0},       {"MOVE 1", 1},         {"FETCH 2", 2},
      {"COPY 7", 7},         {"MERGE 1", 1},        {"UPDATE 1234567890123", 1234567890123},
      {"BEGIN", unchanged},  {"ROLLBACK", unchanged}, {"DEALLOCATE", unchanged},
      {"ALTER TABLE", unchanged}, {"CREATE TABLE", 0}, {"DROP TABLE", 0}, {"COMMIT", 0},
      {"SET", 0},            {"", unchanged},
  };
  my_environment* env = new_environment();
  my_connection* conn = attach_protocol_state(new_connection(env, SQL_OV_ODBC3));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    set_number_of_rows_returned_from_sql_command_response(conn, unchanged);
    const bytes msg = command_complete(c.tag);
    // A CommandComplete can be handed to the parser directly, because handling it sends nothing.
    ASSERT_EQ(parse_buffer_from_server(conn, msg.data(), msg.size()), 0);
    EXPECT_EQ(get_number_of_rows_returned_from_sql_command_response(conn), c.rows);
  }
  release_environment(env);
}

TEST(MessageLoopTags, EmptyQueryKeepsTheCountAndNoDataClearsIt) {
  my_environment* env = new_environment();
  my_connection* conn = attach_protocol_state(new_connection(env, SQL_OV_ODBC3));
  set_number_of_rows_returned_from_sql_command_response(conn, 5);
  const bytes empty = raw_message('I', {});
  // EmptyQueryResponse ('I') leaves the 5 in place, while NoData ('n') below resets it to 0.
  ASSERT_EQ(parse_buffer_from_server(conn, empty.data(), empty.size()), 0);
  EXPECT_EQ(get_number_of_rows_returned_from_sql_command_response(conn), 5);
  const bytes no_data = raw_message('n', {});
  ASSERT_EQ(parse_buffer_from_server(conn, no_data.data(), no_data.size()), 0);
  EXPECT_EQ(get_number_of_rows_returned_from_sql_command_response(conn), 0);
  release_environment(env);
}

// --- row values through the loop ------------------------------------------------------------

TEST_F(MessageLoop, BlankPaddedValuesLoseTrailingBlanksOthersKeepTheirBytes) {
  query_sent();
  // Oid 1042 is blank-padded, 25 is text and 17 is bytes. Only the first column loses its trailing
  // blanks; the bytes keep their NUL and blanks.
  feed(concat({row_description({{"fixed", 1042, -1, 9}, {"free", 25}, {"bytes", 17}}),
               data_row({"ab   ", "ab   ", std::string("a\0b  ", 5)}), ready_for_query()}));
  read_handled(3);
  EXPECT_EQ(next_value(), "ab");
  EXPECT_EQ(next_value(), "ab   ");
  EXPECT_EQ(next_value(), std::string("a\0b  ", 5));
}

// Rows wider than the ring, read while earlier values are still unread, and rows that wrap
// around the ring's end: every value comes out in order, NULLs and blank-trimming included.
TEST_F(MessageLoop, WideRowsGrowAndWrapTheRingWithoutLosingAValue) {
  constexpr int columns = 700;  // more cells than a new ring has
  std::vector<field> fields;
  // Column 1 is blank-padded (oid 1042) and the rest are text (oid 25).
  for (int c = 0; c < columns; ++c) fields.push_back({numbered("c", c), c == 1 ? 1042u : 25u});
  // Value c of row r: "r<r>/<c>"; column 1 is blank-padded, column 2 NULL.
  const auto text = [](int r, int c) {
    std::string v = numbered("r", r);
    v += '/';
    v += std::to_string(c);
    return v;
  };
  const auto row = [&](int r) {
    std::vector<value> values;
    for (int c = 0; c < columns; ++c)
      values.push_back(c == 2 ? value() : value(c == 1 ? text(r, c) + "  " : text(r, c)));
    return data_row(values);
  };
  const auto expected = [&](int r, int c) { return c == 2 ? std::string("[NULL]") : text(r, c); };
  query_sent();
  // Two rows unread at once (the ring grows), then one row at a time (the ring wraps).
  feed(concat({row_description(fields), row(0), row(1), row(2), row(3), row(4), ready_for_query()}));
  // Reading the RowDescription and rows 0 and 1 before taking anything leaves 1400 cells unread at
  // once, which makes the ring grow.
  read_handled(3);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < columns; ++c) ASSERT_EQ(next_value(), expected(r, c)) << r << "/" << c;
  for (int r = 2; r < 5; ++r) {
    // From here each row is read only after the previous row was taken, so new cells reuse freed
    // space and wrap past the ring's end.
    read_handled(1);
    for (int c = 0; c < columns; ++c) ASSERT_EQ(next_value(), expected(r, c)) << r << "/" << c;
  }
  EXPECT_EQ(peek_cache(conn), nullptr);
}

// A streaming fetch takes rows straight from the receive buffer: only whole DataRows of the
// expected shape, nothing else, and the message loop reads on where it stops.
TEST_F(MessageLoop, BufferedRowsAreTakenWholeAndOnlyWhenTheyFit) {
  std::vector<std::string> got;
  // The callback gets a column index counted from 0, and a null data pointer for NULL.
  const auto take = [](void* context, std::size_t column, const char* data, std::int64_t length) {
    auto& out = *static_cast<std::vector<std::string>*>(context);
    out.push_back(std::to_string(column) + "=" + (data == nullptr ? "[NULL]" : std::string(data, static_cast<std::size_t>(length))));
  };
  const row_sink sink{take, &got};
  // A row whose second length word runs past its message.
  msg_builder overrun('D');
  // Two values are declared: "a" with length 1, then a length of 50 with only "b" behind it.
  overrun.int16(2).int32(1).raw("a").int32(50).raw("b");
  query_sent();
  feed(concat({row_description({{"fixed", 1042, -1, 9}, {"free", 25}}), data_row({"ab   ", std::nullopt}),
               data_row({"x", "y  "}), data_row({"only one"}), overrun.finish(), ready_for_query()}));
  finish_feeding();
  read_handled(1);  // the RowDescription; the rest now waits in the receive buffer
  protocol_state& pg = *conn->pg;
  // The two numbers are the column count and the result set. Two columns in result set 2 does not
  // match the buffered rows, which belong to result set 1.
  EXPECT_FALSE(take_buffered_row(pg, 2, 2, sink)) << "another result set";
  EXPECT_FALSE(take_buffered_row(pg, 3, 1, sink)) << "another column count";
  conn->log_flags = LOG_ALL_LEVELS;
  // With logging on, the row is left to the loop so it gets its log lines.
  EXPECT_FALSE(take_buffered_row(pg, 2, 1, sink)) << "logged rows go through the loop";
  conn->log_flags = 0;
  EXPECT_TRUE(got.empty());

  // Two whole rows of two columns are taken straight from the buffer, without the loop.
  ASSERT_TRUE(take_buffered_row(pg, 2, 1, sink));
  ASSERT_TRUE(take_buffered_row(pg, 2, 1, sink));
  // The blank-padded value is trimmed as the loop trims it, while the text value keeps its blanks.
  EXPECT_EQ(got, (std::vector<std::string>{"0=ab", "1=[NULL]", "0=x", "1=y  "}));
  got.clear();
  // A row of one column is not this fetch's: the loop caches it.
  EXPECT_FALSE(take_buffered_row(pg, 2, 1, sink));
  read_handled(1);
  EXPECT_EQ(next_value(), "only one");
  // A malformed row is left to the loop, which ends the connection.
  EXPECT_FALSE(take_buffered_row(pg, 2, 1, sink));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(read_one(), -1);
  // After the break no row is taken.
  EXPECT_FALSE(take_buffered_row(pg, 2, 1, sink));
}

// --- logging ------------------------------------------------------------------------------

TEST_F(MessageLoop, LogLinesNameEachMessageAndItsFields) {
  // The process id keeps concurrent runs out of each other's log files.
  const std::string file = ::testing::TempDir() + "message_loop_log_" + std::to_string(getpid());
  std::remove(file.c_str());
  conn->log.file_name = file;
  conn->log_flags = LOG_ALL_LEVELS;
  query_sent();
  feed(concat({row_description({{"id", 23, 4}}), data_row({std::nullopt}),
               raw_message('q', {}), raw_message('1', {}),
               fields_message('E', {{'S', "ERROR"}, {'C', "42601"}, {'M', "oops"}}),
               ready_for_query(), raw_message('Z', {'?'})}));
  read_handled(2);
  // The message of unknown type 'q' returns 1 but leaves the connection usable.
  ASSERT_EQ(read_one(), 1);
  // These three are the ParseComplete, the ErrorResponse and the ReadyForQuery. The next
  // ReadyForQuery has status '?' and breaks the connection.
  read_handled(3);
  ASSERT_EQ(read_one(), -1);
  // Logging is turned off before the file is read, so the read sees a finished log.
  conn->log_flags = 0;

  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  const std::vector<std::string> expected = {
      "parse_buffer_from_server data of size:",
      "Set postgres column description raw parsed values:fieldname:id, column_count:1,"
      "object_type_id:23, data_type_size:4,type_modifier:-1," + std::string(61, ' ') +
          "result set:1 ",
      "Received BACKEND_ROW_DESCRIPTION message",
      "Cache data() : Column Count:0, NULL column, size_of_column:-1, result set:1 ",
      "!!! ERROR !!! Received unmatched response from server.",
      "Received ERROR: BACKEND_PARSE_COMPLETE message",
      "Received BACKEND_ERROR_RESPONSE message",
      "Received BACKEND_READY_FOR_QUERY message",
      "Connection to the server is broken: unknown transaction status in ReadyForQuery",
  };
  for (const auto& e : expected) EXPECT_NE(log.find(e), std::string::npos) << e;
  std::remove(file.c_str());
}

}  // namespace

namespace {

// The message loop on a protocol state alone, as a session owns it: no environment, connection
// or statement record exists. A Query goes out, a whole reply comes back, and everything the
// loop has to say arrives through the state's report receiver.
TEST(SessionLoop, RunsAWholeRoundTripWithoutHandleRecords) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  // The protocol state stands alone here; nothing links it to a connection or statement record.
  protocol_state pg;
  pg.transport.adopt_fd(fds[0]);
  const int peer = fds[1];
  std::vector<server_report> reports;
  // Every notice and error reaches this callback, in the order the loop meets them.
  pg.report = [&](const server_report& r) { reports.push_back(r); };

  // The COPY makes the reply include a CopyInResponse, so the CopyFail path runs without any
  // handle records.
  ASSERT_TRUE(send_query(pg, "SELECT v FROM t; COPY t FROM STDIN"));
  EXPECT_FALSE(reply_complete(pg));
  // A Query message is 'Q', the length, and the NUL-terminated SQL.
  const bytes query = msg_builder('Q').cstring("SELECT v FROM t; COPY t FROM STDIN").finish();
  bytes sent(query.size());
  ASSERT_EQ(read(peer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  EXPECT_EQ(sent, query);

  const bytes reply = concat(
      {row_description({{"v", 25}}), data_row({"one"}),
       fields_message('N', {{'S', "NOTICE"}, {'C', "00000"}, {'M', "between rows"}}), data_row({"two"}),
       command_complete("SELECT 2"), raw_message('G', {0, 0, 1, 0, 0}),
       fields_message('E', {{'S', "ERROR"}, {'V', "ERROR"}, {'C', "57014"}, {'M', "COPY from stdin failed"}}),
       ready_for_query('T')});
  ASSERT_EQ(write(peer, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  int messages = 0;
  // The cap of 20 stops the loop if the reply never completes.
  while (!reply_complete(pg) && messages < 20) {
    ASSERT_EQ(read_server_message(pg), 0) << "message " << messages;
    ++messages;
  }
  // These eight are the RowDescription, two DataRows, the notice, the CommandComplete, the
  // CopyInResponse, the ErrorResponse and the ReadyForQuery.
  EXPECT_EQ(messages, 8);

  // The rows are in the cache, tagged with their result set.
  ASSERT_EQ(pg.cache.used, 2u);
  EXPECT_STREQ(pg.cache.cells[pg.cache.read_index].data.data(), "one");
  // The cache is a ring: the second cell follows read_index and wraps at the cell count.
  EXPECT_STREQ(pg.cache.cells[(pg.cache.read_index + 1) % pg.cache.cells.size()].data.data(), "two");
  EXPECT_EQ(pg.cache.result_set_count, 1);
  EXPECT_EQ(pg.last_command_tag, "SELECT 2");
  // The error answering the CopyFail marks the command as failed, even though the SELECT
  // completed.
  EXPECT_TRUE(pg.last_cmd_was_error);
  EXPECT_EQ(pg.transaction_status, 'T');

  // The notice and the error, in order, with the server's words.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].what, server_report::kind::notice);
  EXPECT_EQ(reports[0].text, "between rows");
  EXPECT_EQ(reports[1].what, server_report::kind::error);
  EXPECT_EQ(reports[1].sqlstate, "57014");
  EXPECT_EQ(reports[1].severity, "ERROR");

  // The COPY was refused with a CopyFail written back through the same session.
  const bytes copy_fail = msg_builder('f').cstring("COPY FROM STDIN is not supported by this driver").finish();
  bytes got(copy_fail.size());
  ASSERT_EQ(read(peer, got.data(), got.size()), static_cast<ssize_t>(got.size()));
  EXPECT_EQ(got, copy_fail);

  // A stream that ends inside a message breaks the session; nothing is reported for it.
  const bytes cut = data_row({"three"});
  // All but the last two bytes of the DataRow are written, then the peer closes, so the stream
  // ends inside a message.
  ASSERT_EQ(write(peer, cut.data(), cut.size() - 2), static_cast<ssize_t>(cut.size() - 2));
  ::close(peer);
  EXPECT_EQ(read_server_message(pg), -1);
  EXPECT_TRUE(pg.connection_broken);
  EXPECT_EQ(reports.size(), 2u);
  // A broken session sends nothing more.
  EXPECT_FALSE(send_query(pg, "SELECT 1"));
}

}  // namespace
