// Posting diagnostics: texts, ordering, server messages, and the SQLError walk.
#include <gtest/gtest.h>

#include <string>

#include "diag.h"
#include "diag_api.h"
#include "handles.h"
#include "protocol_state.h"

namespace {

// Each test gets a fresh environment, an ODBC 3 connection with protocol state attached, and one
// statement on it. The destructor releases only the environment, and the connection and statement
// are not freed separately.
struct fixture {
  my_environment* env = new_environment();
  my_connection* conn = attach_protocol_state(new_connection(env, SQL_OV_ODBC3));
  my_statement* stmt = new_statement(conn);
  ~fixture() { release_environment(env); }
};

// Widens each byte to one UTF-16 unit, so it only gives the expected text for ASCII. A UTF-8 pair
// such as C3 A9 would become two units, not one character.
std::u16string u(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(Diag, MessagesFromTheTable) {
  fixture f;
  post_c_error(f.stmt, "HY000", 0, "server name not specified");
  post_c_error(f.stmt, "01S02", 0, "(Option value changed)");
  // With a null text the message comes from the state alone: HY010 yields a table text, while
  // 42000 (record 3) yields only the prefix.
  post_c_error(f.stmt, "HY010", 0, nullptr);
  post_c_error(f.stmt, "42000", 0, nullptr);
  ASSERT_EQ(get_msg_count(f.stmt), 4);
  // HY010 sorts before HY000.
  EXPECT_EQ(get_msg_record(f.stmt, 1)->message.units,
            u("[Tarnwell][Postgres Driver][Postgres]Function sequence error"));
  // For HY000 the caller's text follows the table text after ": ".
  EXPECT_EQ(get_msg_record(f.stmt, 2)->message.units,
            u("[Tarnwell][Postgres Driver][Postgres]General error: server name not specified"));
  EXPECT_EQ(get_msg_record(f.stmt, 3)->message.units, u("[Tarnwell][Postgres Driver][Postgres]"));
  // 01S02 sorts last of the four. Its caller text stands directly after the prefix, with no table
  // text.
  EXPECT_EQ(get_msg_record(f.stmt, 4)->message.units,
            u("[Tarnwell][Postgres Driver][Postgres](Option value changed)"));
  // Records posted by post_c_error carry column number -1.
  EXPECT_EQ(get_msg_record(f.stmt, 2)->column_number, -1);
  // Record numbers start at 1, so both 0 and count + 1 give nullptr.
  EXPECT_EQ(get_msg_record(f.stmt, 0), nullptr);
  EXPECT_EQ(get_msg_record(f.stmt, 5), nullptr);
}

TEST(Diag, RecordsAreOrderedByStateDescendingAndStableWithinAState) {
  fixture f;
  post_c_error(f.stmt, "01004", 0, "first warning");
  post_c_error(f.stmt, "HY000", 0, "first error");
  post_c_error_ext(f.stmt, "22003", 0, 3, "out of range");
  post_c_error(f.stmt, "HY000", 0, "second error");
  post_server_message(f.stmt, "ERROR", "42P01", "relation \"t\" does not exist");
  // Descending by state: both HY000 records come first, in posting order. The server's 42P01 is
  // stored as 42S02 and lands ahead of 22003 and the 01004 warning.
  const char* expected[] = {"HY000", "HY000", "42S02", "22003", "01004"};
  ASSERT_EQ(get_msg_count(f.stmt), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(get_msg_record(f.stmt, i + 1)->sqlstate.units, u(expected[i])) << i;
  EXPECT_NE(get_msg_record(f.stmt, 1)->message.units.find(u"first error"), std::u16string::npos);
  EXPECT_NE(get_msg_record(f.stmt, 2)->message.units.find(u"second error"), std::u16string::npos);
  // Record 4 is the 22003 from post_c_error_ext, which carries the column number 3.
  EXPECT_EQ(get_msg_record(f.stmt, 4)->column_number, 3);
}

TEST(Diag, ServerMessagesKeepTheServerStateInTheTextAndTranslateThePostedOne) {
  fixture f;
  struct case_ {
    const char* server;
    const char* posted;
  } cases[] = {{"42P01", "42S02"}, {"28P01", "28000"}, {"42P07", "42S01"},
               {"01004", "22001"}, {"23505", "23505"}};
  for (const auto& c : cases) {
    clear_errors(f.stmt);
    post_server_message(f.stmt, "ERROR", c.server, "text");
    const diag_record* r = get_msg_record(f.stmt, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sqlstate.units, u(c.posted));
    // The text keeps the server's own state in parentheses after the severity, e.g. "ERROR(42P01):
    // text". Server records carry column number 0.
    EXPECT_EQ(r->message.units,
              u(std::string("[Tarnwell][Postgres Driver][Postgres]ERROR(") + c.server + "): text"));
    EXPECT_EQ(r->column_number, 0);
  }
  // The server's text is UTF-8 and stays readable.
  clear_errors(f.stmt);
  // The two-byte UTF-8 sequences must decode to single UTF-16 units, which u() would not produce.
  post_server_message(f.stmt, "FEHLER", "42P01", "Relation \xC2\xBB" "t\xC2\xAB existiert nicht");
  EXPECT_NE(get_msg_record(f.stmt, 1)->message.units.find(u"\u00BBt\u00AB"), std::u16string::npos);
}

TEST(Diag, OriginFields) {
  auto s = [](const char* t) { return my_string(u(t)); };
  // The class origin depends on the first two characters: HY maps to ISO 9075 and IM to ODBC 3.0.
  // The subclass origin looks at the whole state, so HYT00 and HY000 differ.
  EXPECT_STREQ(class_origin(s("HY000")), "ISO 9075");
  EXPECT_STREQ(class_origin(s("IM002")), "ODBC 3.0");
  EXPECT_STREQ(subclass_origin(s("HYT00")), "ODBC 3.0");
  EXPECT_STREQ(subclass_origin(s("42S02")), "ODBC 3.0");
  EXPECT_STREQ(subclass_origin(s("HY000")), "ISO 9075");
}

TEST(Diag, SqlErrorReturnsEachRecordOnceAcrossTheHandles) {
  fixture f;
  post_c_error(f.stmt, "01004", 0, nullptr);
  post_c_error(f.stmt, "HY000", 0, "stmt error");
  post_c_error(f.conn, "08S01", 0, nullptr);
  // Five bytes of state plus the terminator.
  SQLCHAR state[6];
  SQLCHAR text[200];
  SQLSMALLINT len = 0;
  std::string seen;
  for (int i = 0; i < 5; ++i) {
    // The walk passes all three handles on each call; the final false selects the narrow form.
    SQLRETURN rc = sql_error(f.env, f.conn, f.stmt, state, nullptr, text, sizeof text, &len, false);
    if (rc == SQL_NO_DATA) {
      seen += "|end";
      continue;
    }
    ASSERT_EQ(rc, SQL_SUCCESS);
    seen += '|';
    seen += reinterpret_cast<char*>(state);
  }
  // The statement's records come first in their sorted order, then the connection's 08S01. After
  // each record has been returned once, further calls give SQL_NO_DATA.
  EXPECT_EQ(seen, "|HY000|01004|08S01|end|end");
  // Clearing starts the walk again.
  clear_errors(f.stmt);
  post_c_error(f.stmt, "HY010", 0, nullptr);
  // Only the statement is passed here; the freshly posted record is returned even though the
  // earlier walk had run out.
  EXPECT_EQ(sql_error(nullptr, nullptr, f.stmt, state, nullptr, text, sizeof text, &len, false),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "HY010");
}

TEST(Diag, NarrowOutputFollowsTheConnectionEncoding) {
  fixture f;
  post_server_message(f.stmt, "ERROR", "XX000", "caf\xC3\xA9");
  SQLCHAR text[200];
  SQLSMALLINT len = 0;
  f.conn->settings.character_set_client = my_create_string_from_cstr("ISO-8859-1");
  // The connection's client character set is ISO-8859-1; with conv_to_utf set, the narrow text
  // stays UTF-8, ending in the five bytes "caf" C3 A9.
  f.conn->settings.conv_to_utf = 1;
  ASSERT_EQ(get_diag_rec(SQL_HANDLE_STMT, f.stmt, 1, nullptr, nullptr, text, sizeof text, &len,
                         false),
            SQL_SUCCESS);
  std::string utf8(reinterpret_cast<char*>(text));
  EXPECT_EQ(utf8.substr(utf8.size() - 5), "caf\xC3\xA9");
  // The length counts the bytes written, without the terminator.
  EXPECT_EQ(len, static_cast<SQLSMALLINT>(utf8.size()));
  f.conn->settings.conv_to_utf = 0;
  ASSERT_EQ(get_diag_rec(SQL_HANDLE_STMT, f.stmt, 1, nullptr, nullptr, text, sizeof text, &len,
                         false),
            SQL_SUCCESS);
  std::string latin1(reinterpret_cast<char*>(text));
  // With conversion off, the text is in the client character set, where the accented letter is the
  // single byte E9, so the tail is four bytes.
  EXPECT_EQ(latin1.substr(latin1.size() - 4), "caf\xE9");
  // With ConvWToUtf the wide form hands out the narrow bytes.
  f.conn->settings.conv_w_to_utf = 1;
  f.conn->settings.conv_to_utf = 1;
  SQLWCHAR wide[200];
  ASSERT_EQ(get_diag_rec(SQL_HANDLE_STMT, f.stmt, 1, nullptr, nullptr, wide, sizeof wide, &len,
                         true),
            SQL_SUCCESS);
  // The wide buffer's size is passed in bytes (sizeof gives 400). Its contents match the narrow
  // UTF-8 result byte for byte.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wide)), utf8);
}

}  // namespace
