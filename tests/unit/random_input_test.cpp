// Hostile input for the parsers: many random and mutated inputs (fixed seeds, so a failure
// repeats), run under the sanitizers. Each test checks the parser's own invariants, not only
// that it survives.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "conn_settings.h"
#include "handles.h"
#include "my_string.h"
#include "postgres_state_machine.h"
#include "protocol_state.h"
#include "sql_lexer.h"
#include "sql_quote.h"
#include "sql_statements.h"
#include "wire.h"

namespace {

std::string random_bytes(std::mt19937& rng, std::size_t max_length) {
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s(length(rng), '\0');
  for (char& c : s) c = static_cast<char>(byte(rng));
  return s;
}

TEST(RandomInput, Utf8DecodingNeverInventsZerosAndRoundTripsWhatItAccepts) {
  std::mt19937 rng(20261212);
  for (int i = 0; i < 20000; ++i) {
    std::string bytes = random_bytes(rng, 24);
    std::u16string units = utf8_to_utf16(bytes);
    std::size_t zeros_in = std::count(bytes.begin(), bytes.end(), '\0');
    std::size_t zeros_out = std::count(units.begin(), units.end(), u'\0');
    ASSERT_EQ(zeros_in, zeros_out) << "a zero unit must come from a zero byte only";
    // What the decoder produced encodes back to bytes that decode to the same units.
    std::string again = utf16_to_utf8(units);
    ASSERT_EQ(utf8_to_utf16(again), units);
    ASSERT_EQ(utf8_length_of(units), again.size());
  }
}

TEST(RandomInput, ConnectionStringSplittingKeepsEveryPieceWithinTheText) {
  std::mt19937 rng(7);
  const std::u16string alphabet = u"ab=;{} PWD=x}}{;";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  for (int i = 0; i < 20000; ++i) {
    std::u16string text(length(rng), u' ');
    for (char16_t& c : text) c = alphabet[pick(rng)];
    for (const auto& piece : split_connection_string(text)) {
      ASSERT_FALSE(piece.keyword.empty());
      ASSERT_LE(piece.keyword.size() + piece.value.size(), text.size());
    }
    // The mask never lets a password value through.
    std::u16string masked = mask_connection_string(u"UID=u;PWD={s3cr;et};" + text);
    ASSERT_EQ(masked.find(u"s3cr;et"), std::u16string::npos);
  }
}

TEST(RandomInput, MessageReaderNeverReadsPastTheEnd) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> op(0, 5);
  for (int i = 0; i < 20000; ++i) {
    std::string body = random_bytes(rng, 32);
    msg_reader r(reinterpret_cast<const unsigned char*>(body.data()), body.size());
    try {
      for (int step = 0; step < 12; ++step) {
        const std::size_t before = r.remaining();
        switch (op(rng)) {
          case 0: r.byte(); break;
          case 1: r.int16(); break;
          case 2: r.int32(); break;
          case 3: r.cstring(); break;
          case 4: r.bytes(static_cast<std::size_t>(r.int32() & 0x3F)); break;
          default: r.skip(1); break;
        }
        ASSERT_LT(r.remaining(), before + 1);
      }
    } catch (const protocol_violation&) {
      // the expected way out for a short body
    }
  }
}

// A connection whose server end is written by the test.
struct loop_connection {
  my_environment* env = new_environment();
  my_connection* conn = attach_protocol_state(new_connection(env, SQL_OV_ODBC3));
  int peer = -1;
  loop_connection() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
      conn->pg->transport.adopt_fd(sv[0]);
      peer = sv[1];
    }
  }
  ~loop_connection() {
    if (peer >= 0) close(peer);
    release_environment(env);
  }
};

void put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
}

TEST(RandomInput, MessageLoopSurvivesMutatedServerReplies) {
  // A well-formed reply to mutate: RowDescription, DataRows, CommandComplete, ReadyForQuery.
  std::string reply;
  auto message = [&](char type, const std::string& body) {
    reply.push_back(type);
    put32(reply, static_cast<std::uint32_t>(body.size() + 4));
    reply += body;
  };
  std::string row_description;
  row_description += std::string("\0\2", 2);
  for (const char* name : {"a", "bb"}) {
    row_description += name;
    row_description.push_back('\0');
    put32(row_description, 0);
    row_description += std::string("\0\0", 2);
    put32(row_description, 25);
    row_description += std::string("\xff\xff", 2);
    put32(row_description, 0xFFFFFFFF);
    row_description += std::string("\0\0", 2);
  }
  message('T', row_description);
  for (int i = 0; i < 3; ++i) {
    std::string row("\0\2", 2);
    put32(row, 3);
    row += "abc";
    put32(row, 0xFFFFFFFF);
    message('D', row);
  }
  message('C', std::string("SELECT 3\0", 9));
  message('E', std::string("SERROR\0VERROR\0C42P01\0Mno\0\0", 27));
  message('Z', "I");

  std::mt19937 rng(4242);
  std::uniform_int_distribution<std::size_t> where(0, reply.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> flips(1, 4);
  for (int i = 0; i < 400; ++i) {
    std::string mutated = reply;
    for (int f = flips(rng); f > 0; --f) mutated[where(rng)] = static_cast<char>(byte(rng));
    loop_connection c;
    ASSERT_GE(c.peer, 0);
    std::thread writer([&] {
      std::size_t done = 0;
      while (done < mutated.size()) {
        ssize_t n = write(c.peer, mutated.data() + done, mutated.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      shutdown(c.peer, SHUT_WR);
    });
    c.conn->pg->awaiting_ready = true;
    int rc = 0;
    for (int step = 0; step < 64 && rc >= 0 && !get_command_cycle_complete_flag(c.conn); ++step)
      rc = postgres_server_read_loop(c.conn);
    writer.join();
    // Either the reply ended properly, or the connection was marked broken: never stuck
    // half-way with a healthy-looking connection.
    EXPECT_TRUE(get_command_cycle_complete_flag(c.conn)) << "mutation " << i;
    if (rc < 0) {
      EXPECT_TRUE(c.conn->pg->connection_broken) << "mutation " << i;
    }
  }
}

using namespace std::string_literals;

// --- statement text --------------------------------------------------------------------------

// Checks what holds for the tokens of any text: they are non-empty views that follow each
// other from the first byte to the last, and only the last may be unterminated.
void check_tokens(std::string_view text, bool standard_strings) {
  std::size_t at = 0;
  const std::vector<sql::token> tokens = sql::tokenize(text, standard_strings);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const sql::token& t = tokens[i];
    ASSERT_FALSE(t.text.empty());
    ASSERT_EQ(t.offset, at);
    ASSERT_EQ(t.text.data(), text.data() + at);
    ASSERT_TRUE(t.terminated || i + 1 == tokens.size()) << "an unterminated token ends the text";
    at += t.text.size();
  }
  ASSERT_EQ(at, text.size());
  // The statements, joined again by the ';' they were cut at, are the text.
  const std::vector<std::string_view> pieces = sql::split_statements(text, standard_strings);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    joined.append(i == 0 ? "" : ";").append(pieces[i]);
  ASSERT_EQ(joined, text);
  ASSERT_EQ(sql::first_statement(text, standard_strings), pieces.front());
  bool blank = true;
  for (const sql::token& t : tokens) blank = blank && !sql::is_code(t);
  ASSERT_EQ(sql::is_blank(text, standard_strings), blank);
}

// Lexes the text from a buffer of exactly its size, so that the sanitizer sees any read past
// its end (a std::string has a terminating zero after it).
void check_text(const std::string& text) {
  const std::vector<char> exact(text.begin(), text.end());
  const std::string_view view(exact.data(), exact.size());
  for (const bool standard : {true, false}) {
    SCOPED_TRACE(text);
    check_tokens(view, standard);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(RandomInput, LexerCoversEveryByteOfRandomTexts) {
  std::mt19937 rng(5432);
  // Mostly the bytes that open, close or escape something, so that they meet often.
  const std::string alphabet = "'\"$-/*\\eEuU&?;()[] \n\rxa1_.+:\0\xc3"s;
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  for (int i = 0; i < 20000; ++i) {
    std::string text(length(rng), ' ');
    for (char& c : text) c = alphabet[pick(rng)];
    check_text(text);
    if (HasFatalFailure()) return;
  }
  for (int i = 0; i < 2000; ++i) {
    check_text(random_bytes(rng, 48));
    if (HasFatalFailure()) return;
  }
}

TEST(RandomInput, LexerCoversEveryByteOfMutatedStatements) {
  const std::vector<std::string> corpus = {
      "SELECT a, 'it''s' FROM t WHERE b = ? -- note\n;",
      "SELECT E'\\'x', $tag$ ; $tag$, $1 FROM \"T\"\"q\" /* a /* b */ c */",
      "CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END; SELECT 2",
      "SELECT 'a'\n  'b', U&'\\0041', B'01', 0x1F, 1.5e-3 <= x::int[]",
  };
  std::mt19937 rng(1999);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 20000; ++i) {
    std::string text = corpus[static_cast<std::size_t>(i) % corpus.size()];
    std::uniform_int_distribution<int> edits(1, 4);
    for (int e = edits(rng); e > 0 && !text.empty(); --e) {
      std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
      const std::size_t p = at(rng);
      switch (byte(rng) % 4) {
        case 0: text.erase(p, 1); break;
        case 1: text.insert(p, 1, static_cast<char>(byte(rng))); break;
        case 2: text[p] = static_cast<char>(byte(rng)); break;
        default: text.resize(p); break;  // cut anywhere, also inside a quote or an escape
      }
    }
    check_text(text);
    if (HasFatalFailure()) return;
  }
}

TEST(RandomInput, QuotedRandomTextsReadBackAsOneToken) {
  std::mt19937 rng(31);
  const std::string alphabet = "'\"\\$;-/*\n ab"s;
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 16);
  for (int i = 0; i < 5000; ++i) {
    std::string text(length(rng), ' ');
    for (char& c : text) c = alphabet[pick(rng)];
    for (const bool standard : {true, false}) {
      const std::optional<std::string> literal = sql::quote_literal(text, standard);
      ASSERT_TRUE(literal.has_value());
      const std::vector<sql::token> t = sql::tokenize(*literal, standard);
      ASSERT_EQ(t.size(), 1u) << *literal;
      ASSERT_EQ(t[0].kind, sql::token_kind::string_literal) << *literal;
    }
    if (text.empty()) continue;
    const std::optional<std::string> name = sql::quote_identifier(text);
    ASSERT_TRUE(name.has_value());
    const std::vector<sql::token> t = sql::tokenize(*name);
    ASSERT_EQ(t.size(), 1u) << *name;
    ASSERT_EQ(sql::identifier_value(t[0]), text);
  }
}

}  // namespace
