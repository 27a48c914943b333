// Unit tests of my_string: UTF-8 coding, creation from application text, lengths, narrowing,
// the parsing helpers and my_wprintf.

#include "my_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "handles.h"
#include "../lang_guard.h"

namespace {

// Builds a std::string from byte values, so expected UTF-8 output above 0x7F can be written as
// plain numbers without casting each one to char.
std::string bytes_of(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Makes a my_string straight from UTF-16 units through my_create_string_from_buffer, so the tests
// below start from known units and no narrow text is involved.
my_string_ptr str(std::u16string u) { return my_create_string_from_buffer(std::move(u)); }

// One row of the decoder table: a label printed when the row fails, the input bytes, and the units
// utf8_to_utf16 must produce from them.
struct decode_case {
  const char* what;
  std::vector<unsigned char> bytes;
  std::u16string units;
};

// The rows fix the replacement rule: each byte that neither starts nor completes a well-formed
// sequence becomes one replacement unit, and decoding goes on at the very next byte. So {0xE5,
// 0xBC, 'z'} gives R, R, 'z', and an overlong or out-of-range sequence of n bytes gives n units of
// R rather than a single one.
TEST(Utf8Decode, TableOfSequences) {
  // A short name, so each row fits on one line.
  const char16_t R = replacement_unit;
  const std::vector<decode_case> cases = {
      {"ascii", {'a', 'b'}, u"ab"},
      {"two bytes", {0xC3, 0xA9}, u"\u00E9"},
      {"three bytes", {0xE5, 0xBC, 0xA7}, u"\u5F27"},
      {"emoji gives a surrogate pair", {0xF0, 0x9F, 0x98, 0x80}, u"\xD83D\xDE00"},
      {"largest code point", {0xF4, 0x8F, 0xBF, 0xBF}, u"\xDBFF\xDFFF"},
      {"embedded zero byte stays zero", {'a', 0x00, 'b'}, std::u16string(u"a\0b", 3)},
      {"two-byte lead cut by the end", {'x', 0xC3}, {u'x', R}},
      {"three-byte sequence cut by the end", {0xE5, 0xBC}, {R, R}},
      {"four-byte sequence cut by the end", {0xF0, 0x9F, 0x98}, {R, R, R}},
      {"bad continuation resumes at the next byte", {0xC3, 'A', 'B'}, {R, u'A', u'B'}},
      {"bad third byte", {0xE5, 0xBC, 'z'}, {R, R, u'z'}},
      {"stray continuation", {0x80, 'a', 0xBF}, {R, u'a', R}},
      {"overlong quote must not become a quote", {0xC0, 0xA7}, {R, R}},
      {"overlong C1", {0xC1, 0xBF}, {R, R}},
      {"overlong three bytes", {0xE0, 0x9F, 0xBF}, {R, R, R}},
      {"overlong four bytes", {0xF0, 0x8F, 0xBF, 0xBF}, {R, R, R, R}},
      {"surrogate in three bytes", {0xED, 0xA0, 0x80}, {R, R, R}},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {R, R, R, R}},
      {"F5 lead", {0xF5, 0x80}, {R, R}},
      {"overlong zero", {0xC0, 0x80}, {R, R}},
  };
  for (const auto& c : cases) {
    // The view is built from data() and size(), so the embedded zero byte counts as input rather
    // than ending it; the cast is needed because the bytes are unsigned char.
    const std::string_view in(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(utf8_to_utf16(in), c.units) << c.what;
  }
}

// my_utf_to_wchar is given an explicit byte count. With a count of 1, the lead byte 0xC3 has no
// continuation inside the range, so it becomes one replacement unit even though buf[1] would
// complete the character. The return value and count both report units written, and a count of 0
// writes nothing.
TEST(Utf8Decode, NeverReadsPastTheGivenLength) {
  // The byte after the given length would complete the sequence; it must not be looked at.
  const unsigned char buf[] = {0xC3, 0xA9};
  char16_t units[2] = {0, 0};
  // Starting at -1 shows that the call sets count even when it writes no units.
  int count = -1;
  EXPECT_EQ(my_utf_to_wchar(units, &count, buf, 1), 1u);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(units[0], replacement_unit);
  EXPECT_EQ(my_utf_to_wchar(units, &count, buf, 0), 0u);
  EXPECT_EQ(count, 0);
}

// BMP units become one to three bytes and a high-then-low pair one four-byte sequence. Every
// surrogate that is not part of such a pair becomes EF BF BD, one per unit.
TEST(Utf8Encode, UnitsPairsAndLoneSurrogates) {
  EXPECT_EQ(utf16_to_utf8(u"a\u00E9\u5F27"), bytes_of({'a', 0xC3, 0xA9, 0xE5, 0xBC, 0xA7}));
  EXPECT_EQ(utf16_to_utf8(u"\xD83D\xDE00"), bytes_of({0xF0, 0x9F, 0x98, 0x80}));
  // After a lone high surrogate the following 'x' is still written. A low surrogate before a high
  // one is not a pair, so each gets its own replacement.
  const std::u16string lone_high = {0xD83D, u'x'};
  const std::u16string lone_low = {0xDE00};
  const std::u16string reversed = {0xDE00, 0xD83D};
  EXPECT_EQ(utf16_to_utf8(lone_high), bytes_of({0xEF, 0xBF, 0xBD, 'x'}));
  EXPECT_EQ(utf16_to_utf8(lone_low), bytes_of({0xEF, 0xBF, 0xBD}));
  EXPECT_EQ(utf16_to_utf8(reversed), bytes_of({0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}));

  // my_wchar_to_utf8 writes one value into out and returns its byte count. 0x7FF is the largest
  // two-byte value, and the surrogate 0xD800 comes out as the three replacement bytes.
  unsigned char out[4] = {};
  EXPECT_EQ(my_wchar_to_utf8(out, 0x7FF), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), bytes_of({0xDF, 0xBF}));
  EXPECT_EQ(my_wchar_to_utf8(out, 0xD800), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), bytes_of({0xEF, 0xBF, 0xBD}));
}

// utf8_length_of must give exactly the size utf16_to_utf8 produces. The samples sit on the
// two/three-byte boundary and include a pair and lone surrogates, which count three bytes each.
TEST(Utf8Encode, LengthMatchesBytesWritten) {
  const std::vector<std::u16string> samples = {
      u"", u"abc", u"\u00E9", u"\u07FF\u0800", u"\xD83D\xDE00", u"x\xD83Dy", u"\xDE00",
      u"\xD83D"};
  for (const auto& s : samples) EXPECT_EQ(utf8_length_of(s), utf16_to_utf8(s).size());
}

// Only well-formed UTF-16 is used, because a lone surrogate comes back as U+FFFD rather than as
// itself.
TEST(Utf8, RoundTrips) {
  const std::vector<std::u16string> samples = {
      u"plain", u"caf\u00E9", u"\u5F27\u0000z", u"\xD83D\xDE00 smile \xDBFF\xDFFF", u"\uFFFF"};
  for (const auto& s : samples) EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(s)), s);
}

// With conv_to_utf set, the bytes C3 A9 are read as UTF-8 and give é, even though the client set
// is Latin-1. With it cleared, the client set applies and each byte becomes its own unit. A null
// pointer gives a null string, not an empty one.
TEST(CreateString, FromAstrFollowsConvToUtf) {
  my_connection conn;
  // A known client set makes the result of the conv_to_utf = 0 case fixed.
  conn.settings.character_set_client = my_create_string_from_cstr("ISO-8859-1");
  const SQLCHAR text[] = {0xC3, 0xA9, 0};

  conn.settings.conv_to_utf = 1;
  auto s = my_create_string_from_astr(text, SQL_NTS, &conn);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->units, u"\u00E9");

  conn.settings.conv_to_utf = 0;
  s = my_create_string_from_astr(text, SQL_NTS, &conn);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->units, u"\u00C3\u00A9");

  s = my_create_string_from_astr(text, 1, &conn);  // counted length stops early
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->units, u"\u00C3");

  EXPECT_EQ(my_create_string_from_astr(nullptr, SQL_NTS, &conn), nullptr);
}

// Narrow text is in the client character set: the same bytes read as UTF-8, Latin-1 or CP1252
// by the connection's character_set_client, or by LANG when the connection names none.
TEST(CreateString, FromAstrReadsTheClientCharacterSet) {
  // The literal is split after \x9F because a hex escape would otherwise take the following 'e' as
  // well. Read as UTF-8 the bytes give "Grüße " and then a stray 0x80, which becomes a replacement
  // unit. Latin-1 maps each byte to the unit of the same value, and CP1252 differs from it here at
  // 0x9F and 0x80.
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \x80";
  // A null client_set leaves the connection with no character_set_client, so LANG decides. The
  // other rows set a LANG that disagrees with the named set, to show that the named set wins.
  struct {
    const char* client_set;
    const char* lang;
    std::u16string units;
  } cases[] = {
      {"UTF-8", "de_DE.ISO-8859-1", {u'G', u'r', 0xFC, 0xDF, u'e', u' ', replacement_unit}},
      {"ISO-8859-1", "C.UTF-8", u"Gr\u00C3\u00BC\u00C3\u009Fe \u0080"},
      {"CP1252", "C.UTF-8", u"Gr\u00C3\u00BC\u00C3\u0178e \u20AC"},
      {nullptr, "C.UTF-8", {u'G', u'r', 0xFC, 0xDF, u'e', u' ', replacement_unit}},
      {nullptr, "de_DE.ISO-8859-1", u"Gr\u00C3\u00BC\u00C3\u009Fe \u0080"},
  };
  for (const auto& c : cases) {
    // LANG is held at this row's value for the scope of one iteration.
    lang_guard lang(c.lang);
    my_connection conn;
    if (c.client_set != nullptr) conn.settings.character_set_client = my_create_string_from_cstr(c.client_set);
    auto s = my_create_string_from_astr(reinterpret_cast<const SQLCHAR*>(text.c_str()), SQL_NTS,
                                        &conn);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->units, c.units) << (c.client_set ? c.client_set : "LANG") << " " << c.lang;
    // Back out in the same set: what the set can carry comes back byte for byte.
    if (c.units.find(replacement_unit) == std::u16string::npos) {
      EXPECT_EQ(my_string_to_cstr_enc(s.get(), &conn), text) << c.lang;
    }
    // For every row, my_char_length must equal the byte size of the text encoded for the same
    // connection.
    EXPECT_EQ(my_char_length(s.get(), &conn), my_string_to_cstr_enc(s.get(), &conn).size());
  }
}

// buf is typed as wide but holds UTF-8 bytes. With conv_w_to_utf set they are read up to the zero
// byte, giving "é!". With it cleared and wchar_type 2, n counts bytes, so 2 takes C3 A9 and still
// yields the single unit é. With wchar_type 1 the input is UTF-16: the pair is kept, and n = 1
// counts one unit.
TEST(CreateString, FromSstrReadsUtf8BytesWhenAsked) {
  // A wide buffer holding the UTF-8 bytes "é!" followed by a zero byte.
  SQLWCHAR buf[4] = {};
  const unsigned char utf8[] = {0xC3, 0xA9, '!', 0};
  // The four bytes fill the first two SQLWCHARs. The {} initializer left the rest zero, so a zero
  // unit follows the text.
  std::memcpy(buf, utf8, sizeof utf8);

  my_connection conn;
  conn.settings.conv_w_to_utf = 1;
  auto s = my_create_string_from_sstr(buf, SQL_NTS, &conn);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->units, u"\u00E9!");

  conn.settings.conv_w_to_utf = 0;
  conn.wchar_type = 2;
  s = my_create_string_from_sstr(buf, 2, &conn);  // n counts bytes here
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->units, u"\u00E9");

  conn.wchar_type = 1;
  const SQLWCHAR wide[] = {0x5F27, 0xD83D, 0xDE00, 0};
  s = my_create_string_from_sstr(wide, SQL_NTS, &conn);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->units, u"\u5F27\xD83D\xDE00");
  s = my_create_string_from_sstr(wide, 1, &conn);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->units, u"\u5F27");
  EXPECT_EQ(my_create_string_from_sstr(nullptr, SQL_NTS, &conn), nullptr);
}

// Each byte widens to the unit of the same value, read as Latin-1. Unlike the astr and sstr forms,
// a null input gives an empty string rather than a null one.
TEST(CreateString, FromCstrIsLatin1AndNullIsEmpty) {
  auto s = my_create_string_from_cstr("\xE9t\xFF");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->units, u"\u00E9t\u00FF");  // zero-extended, not sign-extended
  s = my_create_string_from_cstr(nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->units.empty());
}

// Without conv_to_utf, the length is counted in client-set bytes: é is one Latin-1 byte, and the
// emoji pair narrows to a single character. A null connection falls back to LANG's set. With
// conv_to_utf set, UTF-8 bytes are counted: 2 for é and 4 for the pair, matching
// my_string_to_cstr_enc. my_byte_length counts UTF-8 bytes with no connection at all.
TEST(Lengths, CharLengthCountsUtf8BytesUnderConvToUtf) {
  my_connection conn;
  conn.settings.character_set_client = my_create_string_from_cstr("ISO-8859-1");
  auto e_acute = str(u"\u00E9");
  auto emoji = str(u"\xD83D\xDE00");
  EXPECT_EQ(my_char_length(e_acute.get(), &conn), 1u);
  EXPECT_EQ(my_char_length(emoji.get(), &conn), 1u);  // one '?'
  {
    lang_guard lang("de_DE.ISO-8859-1");
    EXPECT_EQ(my_char_length(e_acute.get(), nullptr), 1u);
  }
  conn.settings.conv_to_utf = 1;
  EXPECT_EQ(my_char_length(e_acute.get(), &conn), 2u);
  EXPECT_EQ(my_char_length(emoji.get(), &conn), 4u);
  EXPECT_EQ(my_string_to_cstr_enc(emoji.get(), &conn).size(), 4u);
  EXPECT_EQ(my_string_to_cstr_enc(e_acute.get(), &conn), bytes_of({0xC3, 0xA9}));
  EXPECT_EQ(my_char_length(nullptr, &conn), 0u);
  EXPECT_EQ(my_byte_length(emoji.get()), 4u);
}

// my_wide_strlen_with_lengths stops at whichever comes first: the zero unit, the unit limit, or
// the whole units that fit in the byte limit.
TEST(Lengths, BoundedStrlens) {
  const SQLWCHAR w[] = {'a', 'b', 'c', 'd', 0};
  EXPECT_EQ(my_wide_strlen(w), 4u);
  EXPECT_EQ(my_wide_strlen_with_lengths(w, 10, 100), 4u);
  EXPECT_EQ(my_wide_strlen_with_lengths(w, 3, 100), 3u);
  EXPECT_EQ(my_wide_strlen_with_lengths(w, 10, 5), 2u);  // 5 bytes hold two whole units

  // The rows follow the larger of the two limits, cut at the terminator. (0, 4) and (2, 5) give 4
  // and 5, while (100, 3) stops at the six characters the text has.
  const char text[] = "abcdef";
  EXPECT_EQ(my_strlen_with_lengths(text, 0, 4), 4u);
  EXPECT_EQ(my_strlen_with_lengths(text, 2, 0), 2u);
  EXPECT_EQ(my_strlen_with_lengths(text, 2, 5), 5u);
  EXPECT_EQ(my_strlen_with_lengths(text, 100, 3), 6u);
}

// Units up to 0xFF stay single bytes (é becomes E9) and every higher unit becomes '?'. This holds
// with and without a Latin-1 connection, and a null string gives "".
TEST(Narrowing, UnitsAboveFFBecomeQuestionMarks) {
  auto s = str(u"a\u00E9\u5F27\u0127");
  // Cut to their low byte, U+5F27 and U+0127 would both become a quote.
  EXPECT_EQ(my_string_to_cstr(s.get()), "a\xE9??");
  my_connection conn;
  conn.settings.character_set_client = my_create_string_from_cstr("ISO-8859-1");
  EXPECT_EQ(my_string_to_cstr_enc(s.get(), &conn), "a\xE9??");
  EXPECT_EQ(my_string_to_cstr(nullptr), "");
}

// A count of -1 means "to the end", and a count past the end is cut there. A start at or beyond
// the end gives an empty copy, never a null one; only a null source gives null.
TEST(Substrings, CopyClampsStartAndCount) {
  auto s = str(u"hello");
  struct {
    std::size_t start;
    long count;
    std::u16string expected;
  } cases[] = {{0, -1, u"hello"}, {1, 3, u"ell"}, {3, 100, u"lo"},
               {5, -1, u""},      {9, 2, u""},    {2, 0, u""}};
  for (const auto& c : cases) {
    auto part = my_string_copy(s.get(), c.start, c.count);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->units, c.expected) << c.start << "," << c.count;
  }
  EXPECT_EQ(my_string_copy(nullptr, 0, -1), nullptr);
}

// my_string_concat appends its second argument to the first in place and returns the first. The
// second is left unchanged, and appending a string to itself doubles it.
TEST(Substrings, ConcatAppendsAndLeavesSecondAlone) {
  auto s = str(u"ab");
  auto t = str(u"cd");
  EXPECT_EQ(my_string_concat(s.get(), t.get()), s.get());
  EXPECT_EQ(s->units, u"abcd");
  EXPECT_EQ(t->units, u"cd");
  EXPECT_EQ(my_string_concat(s.get(), s.get()), s.get());
  EXPECT_EQ(s->units, u"abcdabcd");
}

// The split happens at the first separator outside braces, with nesting counted. No separator
// leaves right empty, and a leading one leaves left empty. A '}' with no '{' before it still
// leaves the next ';' a separator.
TEST(Parsing, SplitIgnoresSeparatorsInsideBraces) {
  struct {
    std::u16string in;
    std::u16string left, right;
  } cases[] = {
      {u"a={x;y};b", u"a={x;y}", u"b"},
      {u"a=1", u"a=1", u""},
      {u";rest", u"", u"rest"},
      {u"a={{x;}};b;c", u"a={{x;}}", u"b;c"},
      {u"a}=1;b", u"a}=1", u"b"},  // an unmatched brace does not swallow the separator
  };
  for (const auto& c : cases) {
    auto s = str(c.in);
    my_string_ptr left, right;
    my_split_string(s.get(), u';', &left, &right);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->units, c.left);
    EXPECT_EQ(right->units, c.right);
  }
}

// my_chop_string sets end to the separator that closes the piece starting at start, or to the
// string end. The caller steps over that separator with end + 1. The trailing ';' yields one last
// empty piece, after which the call returns false.
TEST(Parsing, ChopWalksAllPieces) {
  auto s = str(u"k=v;{a;b};");
  std::vector<std::u16string> pieces;
  std::size_t start = 0, end = 0;
  while (my_chop_string(start, s.get(), u';', &end)) {
    pieces.push_back(s->units.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(pieces, (std::vector<std::u16string>{u"k=v", u"{a;b}", u""}));
}

// The result is -1, 0 or 1, and ASCII case is ignored. A string that is a prefix of the other
// sorts first, and a unit above 0xFF sorts after any narrow character.
TEST(Parsing, CompareCaseInsensitive) {
  struct {
    std::u16string s;
    const char* text;
    int expected;
  } cases[] = {
      {u"Driver", "DRIVER", 0}, {u"dsn", "DSNX", -1}, {u"dsnx", "DSN", 1},
      {u"abc", "abd", -1},      {u"abd", "ABC", 1},   {u"", "", 0},
      {u"\u0144", "D", 1},  // a unit above 0xFF is not compared by its low byte
  };
  for (const auto& c : cases) {
    auto s = str(c.s);
    EXPECT_EQ(my_string_compare_c_nocase(s.get(), c.text), c.expected) << c.text;
  }
}

// %S takes a my_string and %d an int. %l takes a long, 13 digits here. %s takes a narrow C string
// widened byte by byte, so E9 becomes é, and %% gives one percent sign.
TEST(Wprintf, Directives) {
  auto name = str(u"\u5F27db");
  auto s = my_wprintf("DSN=%S;port=%d;n=%l;host=%s;pct=100%%", name.get(), -5, 1234567890123L,
                      "h\xE9");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->units, u"DSN=\u5F27db;port=-5;n=1234567890123;host=h\u00E9;pct=100%");

  // The cast gives the variadic argument the pointer type %S reads; a null one prints "(nul)".
  s = my_wprintf("DSN=%S;", static_cast<const my_string*>(nullptr));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->units, u"DSN=(nul);");

  // Literal bytes in the format widen the same way %s arguments do.
  s = my_wprintf("\xB5%Z!");  // literal high byte widened; unknown directive produces nothing
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->units, u"\u00B5!");
}

// A 5000-unit %S and a 3000-byte %s must both come out whole and in order.
TEST(Wprintf, GrowsForLargePieces) {
  const std::u16string big(5000, u'x');
  auto piece = str(big);
  const std::string narrow(3000, 'y');
  auto s = my_wprintf("[%S|%s]", piece.get(), narrow.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->units, u"[" + big + u"|" + std::u16string(3000, u'y') + u"]");
}

}  // namespace
