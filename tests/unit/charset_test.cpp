// Conversion between UTF-8 and the client character set.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "charset.h"
#include "handles.h"
#include "../lang_guard.h"
#include "my_string.h"
#include "protocol_state.h"

namespace {

struct client_connection {
  my_environment* env = new_environment();
  my_connection* conn = attach_protocol_state(new_connection(env, SQL_OV_ODBC3));
  explicit client_connection(const char* client_set) {
    if (client_set != nullptr) conn->settings.character_set_client = my_create_string_from_cstr(client_set);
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

struct narrow_set_case {
  const char* what;
  int conv_to_utf;
  const char* client_set;  // character_set_client; nullptr: not given
  const char* lang;        // nullptr: LANG unset
  const char* expected;
};

TEST(NarrowText, CharacterSetIsConvToUtfElseTheClientSetElseLang) {
  const std::vector<narrow_set_case> cases = {
      {"LANG names it", 0, nullptr, "de_DE.ISO-8859-1", "ISO-8859-1"},
      {"LANG's modifier is not part of it", 0, nullptr, "de_DE.ISO-8859-15@euro", "ISO-8859-15"},
      {"LANG without a set", 0, nullptr, "C", "UTF-8"},
      {"no LANG", 0, nullptr, nullptr, "UTF-8"},
      {"the client set wins over LANG", 0, "KOI8-R", "de_DE.ISO-8859-1", "KOI8-R"},
      {"ConvToUtf wins over both", 1, "ISO-8859-1", "de_DE.ISO-8859-1", "UTF-8"},
  };
  for (const auto& c : cases) {
    lang_guard lang(c.lang);
    client_connection cc(c.client_set);
    cc.conn->settings.conv_to_utf = c.conv_to_utf;
    EXPECT_EQ(narrow_character_set(cc.conn), c.expected) << c.what;
  }
  lang_guard lang("fr_FR.ISO-8859-15");
  EXPECT_EQ(narrow_character_set(nullptr), "ISO-8859-15");
}

struct narrow_conversion_case {
  const char* set;
  std::string narrow;
  std::string utf8;
};

TEST(NarrowText, ConvertsBetweenTheSetAndUtf8BothWays) {
  const std::vector<narrow_conversion_case> cases = {
      {"ISO-8859-1", "Gr\xFC\xDF" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"iso88591", "\xE9", "\xC3\xA9"},
      {"CP1252", "\x80 Gr\xFC\xDF" "e", "\xE2\x82\xAC Gr\xC3\xBC\xC3\x9F" "e"},
      {"KOI8-R", "\xD0\xD2\xC9\xD7\xC5\xD4",
       "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"UTF-8", "Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(narrow_to_utf8(c.narrow, c.set), c.utf8) << c.set;
    EXPECT_EQ(utf8_to_narrow(c.utf8, c.set), c.narrow) << c.set;
  }
}

TEST(NarrowText, WhatTheSetCannotCarryIsReplaced) {
  // Out: a character without a form in the set becomes '?'.
  EXPECT_EQ(utf8_to_narrow("\xE2\x82\xAC \xC3\xA9 \xF0\x9F\x98\x80", "ISO-8859-1"),
            "? \xE9 ?");
  // In: a byte the set does not define becomes U+FFFD, never '?', which would be a parameter
  // marker in a statement text.
  EXPECT_EQ(narrow_to_utf8("a\x80" "b", "ASCII"), "a\xEF\xBF\xBD" "b");
  // A set iconv does not know passes text unchanged, as result values do.
  EXPECT_EQ(narrow_to_utf8("\xC3\xA9", "NO-SUCH-CHARSET"), "\xC3\xA9");
  EXPECT_EQ(utf8_to_narrow("\xC3\xA9", "NO-SUCH-CHARSET"), "\xC3\xA9");
}

}  // namespace
