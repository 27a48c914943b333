// Strict decoding of narrow text to UTF-8: what each character set accepts, and that a value
// that fails leaves nothing behind, neither in the output nor in the decoder's state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_encoding.h"

namespace {

using namespace std::string_literals;

// One input with the verdict strict UTF-8 checking must give and a label for the trace.
struct utf8_case {
  std::string bytes;
  bool valid;
  const char* what;
};

// The valid rows include a NUL and the code points at the edges of the surrogate range and of
// U+10FFFF. Several invalid rows put the bad byte after a run of eight or more ASCII bytes, or
// across an eight-byte boundary, as their labels say.
const std::vector<utf8_case> utf8_cases = {
    {"", true, "empty"},
    {"plain ASCII, longer than one word of eight", true, "ASCII"},
    {"a\0b"s, true, "a NUL is well-formed (the quoting rejects it)"},
    {"caf\xC3\xA9", true, "two bytes"},
    {"\xE2\x82\xAC", true, "three bytes"},
    {"\xEF\xBF\xBF", true, "U+FFFF"},
    {"\xF0\x9F\x98\x80", true, "four bytes"},
    {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
    {"\xED\x9F\xBF", true, "U+D7FF, just below the surrogates"},
    {"\xEE\x80\x80", true, "U+E000, just above them"},
    {"\x80", false, "a lone continuation byte"},
    {"\xC0\xAF", false, "overlong two bytes"},
    {"\xC1\xBF", false, "overlong two bytes, highest"},
    {"\xE0\x80\xAF", false, "overlong three bytes"},
    {"\xE0\x9F\xBF", false, "overlong three bytes, highest"},
    {"\xF0\x80\x80\xAF", false, "overlong four bytes"},
    {"\xF0\x8F\xBF\xBF", false, "overlong four bytes, highest"},
    {"\xED\xA0\x80", false, "a high surrogate"},
    {"\xED\xBF\xBF", false, "a low surrogate"},
    {"\xED\xA0\xBD\xED\xB8\x80", false, "a surrogate pair in CESU form"},
    {"\xF4\x90\x80\x80", false, "above U+10FFFF"},
    {"\xF5\x80\x80\x80", false, "lead byte F5"},
    {"\xFF", false, "byte FF"},
    {"\xC3", false, "two bytes cut short"},
    {"\xE2\x82", false, "three bytes cut short"},
    {"\xF0\x9F\x98", false, "four bytes cut short"},
    {"\xE2\x28\xA1", false, "a non-continuation inside"},
    {"\xC3\xA9\xA9", false, "one continuation too many"},
    {"12345678\xC3", false, "cut short after a run of ASCII"},
    {"1234567\xC3\xA9" "12345678\x80", false, "invalid after a run that straddles a word"},
};

// Each UTF-8 spelling, and a set name with no other meaning, gives a decoder that reports
// is_utf8(). For every case, append_utf8 must agree with is_valid_utf8. A valid value is appended
// byte for byte after "kept", and an invalid one leaves out exactly as it was.
TEST(NarrowDecoder, Utf8IsCheckedStrictlyUnderEverySpelling) {
  for (const char* set : {"UTF-8", "utf8", "UTF8", "NO-SUCH-CHARSET"}) {
    narrow_decoder decoder(set);
    EXPECT_TRUE(decoder.is_utf8()) << set;
    for (const utf8_case& c : utf8_cases) {
      SCOPED_TRACE(std::string(set) + ": " + c.what);
      EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
      std::string out = "kept";
      EXPECT_EQ(decoder.append_utf8(c.bytes, out), c.valid);
      EXPECT_EQ(out, c.valid ? "kept" + c.bytes : "kept");
    }
  }
}

struct decode_case {
  const char* set;
  std::string bytes;
  bool ok;
  std::string utf8;  // when ok
};

// Each row uses a fresh decoder for a set other than UTF-8. A success appends the UTF-8 form after
// "kept", and a failure of any kind, whether an undefined byte or a cut multibyte character,
// appends nothing. The ISO-2022-JP row shifts into JIS, gives one character and shifts back.
TEST(NarrowDecoder, OtherSetsGoThroughIconvAndFailWhatTheyDoNotDefine) {
  const std::vector<decode_case> cases = {
      {"ISO-8859-1", "caf\xE9", true, "caf\xC3\xA9"},
      {"ISO-8859-1", "", true, ""},
      {"ISO-8859-1", "\x80\xFF", true, "\xC2\x80\xC3\xBF"},
      {"CP1252", "\x80", true, "\xE2\x82\xAC"},
      {"CP1252", "a\x81", false, ""},  // 0x81 is undefined in CP1252
      {"ASCII", "abc", true, "abc"},
      {"ASCII", "ab\x80", false, ""},
      {"KOI8-R", "\xD0\xD2\xC9", true, "\xD0\xBF\xD1\x80\xD0\xB8"},
      {"EUC-JP", "\xA4\xA2", true, "\xE3\x81\x82"},
      {"EUC-JP", "x\xA4", false, ""},  // cut short
      {"ISO-2022-JP", "\x1B$B$\"\x1B(B", true, "\xE3\x81\x82"},
  };
  for (const decode_case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + c.bytes);
    narrow_decoder decoder(c.set);
    EXPECT_FALSE(decoder.is_utf8());
    std::string out = "kept";
    EXPECT_EQ(decoder.append_utf8(c.bytes, out), c.ok);
    EXPECT_EQ(out, c.ok ? "kept" + c.utf8 : "kept");
  }
}

// The first value shifts into JIS and ends without shifting back. The next value's "$\"" still
// comes out as those two ASCII characters, so no shift state carries from one value to the next.
TEST(NarrowDecoder, OneDescriptorServesManyValuesWithoutCarryingStateOver) {
  narrow_decoder decoder("ISO-2022-JP");
  std::string out;
  // A value that leaves the JIS shift state on: the next value starts in ASCII again.
  EXPECT_TRUE(decoder.append_utf8("\x1B$B$\"", out));
  EXPECT_TRUE(decoder.append_utf8("$\"", out));
  EXPECT_EQ(out, "\xE3\x81\x82$\"");
  // After a failure too.
  narrow_decoder ascii("ASCII");
  out.clear();
  EXPECT_FALSE(ascii.append_utf8("\xC3\xA9", out));
  EXPECT_TRUE(ascii.append_utf8("ok", out));
  EXPECT_EQ(out, "ok");
}

TEST(NarrowDecoder, OutputLongerThanFirstGuessedIsWhole) {
  // Each byte becomes three: more than the room the decoder sets aside at first.
  const std::string euros(10000, '\x80');
  // 10000 bytes of 0x80 give 30000 bytes of output after the "x" already there; the euro sign is
  // three bytes in UTF-8.
  std::string expected = "x";
  for (int i = 0; i < 10000; ++i) expected += "\xE2\x82\xAC";
  narrow_decoder decoder("CP1252");
  std::string out = "x";
  ASSERT_TRUE(decoder.append_utf8(euros, out));
  EXPECT_EQ(out, expected);
}

}  // namespace
