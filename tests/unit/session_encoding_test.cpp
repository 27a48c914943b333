// The session encoding: which PostgreSQL encodings are converted, what goes out in each, and
// which statements may go out while the encoding is one the driver does not convert.
#include <gtest/gtest.h>

#include <string>

#include "session_encoding.h"

namespace {

struct outgoing_case {
  const char* encoding;
  std::string utf8;
  session_encoding::fit fit;
  std::string sent;  // when converted
};

using fit = session_encoding::fit;

TEST(SessionEncoding, TextsGoOutInTheSessionsEncodingOrNotAtAll) {
  const outgoing_case cases[] = {
      {"UTF8", "'\xC3\xA9'", fit::as_is, ""},
      // iconv writes € as 0x80 alone, which the server reads as the first of two bytes
      {"GBK", "'\xE2\x82\xAC\\'", fit::unconvertible, ""},
      {"SJIS", "'\xE8\xA1\xA8\\'", fit::converted, "'\x95\x5C\\'"},  // 表: a backslash trail byte
      {"SJIS", "'\xC3\xA9'", fit::unconvertible, ""},
      {"GBK", "'\xE8\xA1\xA8'", fit::converted, "'\xB1\xED'"},
      {"BIG5", "'\xE8\xA1\xA8'", fit::converted, "'\xAA\xED'"},
      {"latin1", "'\xC3\xA9'", fit::converted, "'\xE9'"},
      {"LATIN1", "'\xE2\x82\xAC'", fit::unconvertible, ""},
      {"WIN1251", "'\xD0\x96'", fit::converted, "'\xC6'"},
      {"JOHAB", "SELECT 1", fit::refused, ""},  // iconv's JOHAB reads 0x5C as a won sign
      {"MULE_INTERNAL", "SELECT 1", fit::refused, ""},
      {"MULE_INTERNAL", "SET client_encoding = 'UTF8'", fit::as_is, ""},
  };
  for (const outgoing_case& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + ": " + c.utf8);
    session_encoding encoding;
    encoding.follow(c.encoding, "UTF8");
    std::string out;
    EXPECT_EQ(encoding.prepare(c.utf8, out), c.fit);
    EXPECT_EQ(out, c.sent);
    if (c.fit == fit::converted) {
      std::string back;
      EXPECT_TRUE(encoding.decode(out, back));
      EXPECT_EQ(back, c.utf8);
    }
  }
}

TEST(SessionEncoding, SqlAsciiTravelsInTheServersEncoding) {
  session_encoding encoding;
  encoding.follow("SQL_ASCII", "UTF8");
  EXPECT_TRUE(encoding.is_utf8());
  encoding.follow("SQL_ASCII", "LATIN1");
  std::string out;
  EXPECT_EQ(encoding.prepare("'\xC3\xA9'", out), fit::converted);
  EXPECT_EQ(out, "'\xE9'");
  encoding.follow("UTF8", "LATIN1");
  EXPECT_TRUE(encoding.is_utf8());
}

TEST(SessionEncoding, InvalidTextFromTheServerIsNotDecodedSilently) {
  session_encoding encoding;
  encoding.follow("SJIS", "UTF8");
  std::string out = "kept";
  EXPECT_FALSE(encoding.decode("a\x95", out));  // a lead byte cut short
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(encoding.decode_replacing("a\x95"), "a\xEF\xBF\xBD");
}

TEST(SessionEncoding, OnlySettingsAndTransactionEndsGoOutWhileRefused) {
  struct text_case {
    const char* sql;
    bool allowed;
  };
  const text_case cases[] = {
      {"SET client_encoding = 'UTF8'", true},
      {"set names 'utf8';", true},
      {"RESET ALL", true},
      {"ROLLBACK; SET client_encoding TO DEFAULT", true},
      {"  commit", true},
      {"SELECT 1", false},
      {"SET x = 'a'; SELECT 1", false},
      {"SET x = 'a;SELECT 1'", false},
      {"/* c */ SET x = 1", false},
      {"SET application_name = '\xC3\xA9'", false},
      {"SETTINGS", false},
      {"", true},
  };
  for (const text_case& c : cases) EXPECT_EQ(text_allowed_while_refused(c.sql), c.allowed) << c.sql;
}

}  // namespace
