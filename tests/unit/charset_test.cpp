// Conversion between UTF-8 and the client character set.
#include <gtest/gtest.h>
#include <iconv.h>

#include "charset.h"
#include "handles.h"
#include "my_string.h"
#include "protocol_state.h"

namespace {

struct client_connection {
  my_environment* env = new_environment();
  my_connection* conn = new_connection(env, SQL_OV_ODBC3);
  explicit client_connection(const char* client_set) {
    if (client_set != nullptr) conn->character_set_client = my_create_string_from_cstr(client_set);
    setup_client_conversions(conn);
  }
  ~client_connection() { release_environment(env); }
};

TEST(Charset, Utf8NamesAreRecognisedWhateverTheSpelling) {
  for (const char* name : {"UTF-8", "utf8", "UTF8", "utf-8"}) EXPECT_TRUE(is_utf8_name(name)) << name;
  for (const char* name : {"ISO-8859-1", "UTF-16", "UTF-8x", ""}) EXPECT_FALSE(is_utf8_name(name)) << name;
}

TEST(Charset, Utf8ClientOpensNoConverterAndPassesTextUnchanged) {
  for (const char* set : {static_cast<const char*>(nullptr), "UTF-8", "utf8"}) {
    client_connection c(set);
    EXPECT_FALSE(c.conn->pg->utf8_to_client.is_open());
    EXPECT_EQ(convert_from_utf8_to_client_encoding(c.conn, "caf\xC3\xA9 \xF0\x9F\x98\x80"),
              "caf\xC3\xA9 \xF0\x9F\x98\x80");
  }
}

TEST(Charset, CharactersTheClientSetCannotHoldBecomeQuestionMarks) {
  client_connection c("ISO-8859-1");
  ASSERT_TRUE(c.conn->pg->utf8_to_client.is_open());
  // é fits Latin-1; the emoji and the Chinese character do not; the rest is kept.
  EXPECT_EQ(convert_from_utf8_to_client_encoding(c.conn, "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE5\xBC\xA7!"),
            "caf\xE9 ? ?!");
  EXPECT_EQ(convert_from_client_encoding_to_utf8(c.conn, "caf\xE9"), "caf\xC3\xA9");
}

TEST(Charset, InvalidInputIsReplacedNotCutShort) {
  iconv_t cd = iconv_open("ISO-8859-1", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // A stray continuation byte and a sequence cut off at the end.
  EXPECT_EQ(convert_with(cd, "a\x80" "b\xC3", true), "a?b?");
  iconv_close(cd);
}

TEST(Charset, UnknownClientSetLeavesTextUnchanged) {
  client_connection c("NO-SUCH-CHARSET");
  EXPECT_FALSE(c.conn->pg->utf8_to_client.is_open());
  EXPECT_EQ(convert_from_utf8_to_client_encoding(c.conn, "abc\xC3\xA9"), "abc\xC3\xA9");
}

TEST(Charset, QuotesAreDoubled) {
  EXPECT_EQ(resolve_escape_chars("O'Brien"), "O''Brien");
  EXPECT_EQ(resolve_escape_chars("''"), "''''");
  EXPECT_EQ(resolve_escape_chars("plain"), "plain");
}

}  // namespace
