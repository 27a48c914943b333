// The Unicode coding module: UTF-8 sequence lengths (strict and by lead byte), code points
// written as UTF-8 and read back, and the surrogate tests.
#include <gtest/gtest.h>

#include <string>

#include "my_string.h"
#include "unicode.h"

namespace {

// Tests the UTF-8 and UTF-16 helpers from the unicode module through tables of boundary cases.
// Each table row runs inside SCOPED_TRACE, so a failing expectation names its row. Every row also
// keeps checking after a mismatch. The first test compares strict validation with the length
// claimed by the lead byte. The second encodes code points, then validates and decodes them back.
// The third checks the surrogate and scalar-value predicates.
struct sequence_case {
  const char* name;
  std::string bytes;
  std::size_t well_formed;  // utf8_sequence_length over the whole bytes
  std::size_t announced;    // utf8_lead_length of the first byte
};

// Malformed rows expect 0 from the strict check but still a nonzero length from the lead byte,
// e.g. the cut-short "\xE2\x82" expects 0 but announces 3.
TEST(Unicode, SequenceLengthAcceptsOnlyWellFormedUtf8) {
  const sequence_case cases[] = {
      {"ascii", "A", 1, 1},
      {"two bytes", "\xC3\xA9", 2, 2},
      {"three bytes", "\xE2\x82\xAC", 3, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 4},
      {"largest code point", "\xF4\x8F\xBF\xBF", 4, 4},
      {"overlong two bytes", "\xC0\xAF", 0, 2},
      {"overlong C1", "\xC1\xBF", 0, 2},
      {"overlong three bytes", "\xE0\x80\xAF", 0, 3},
      {"overlong four bytes", "\xF0\x80\x80\xAF", 0, 4},
      {"high surrogate", "\xED\xA0\x80", 0, 3},
      {"low surrogate", "\xED\xBF\xBF", 0, 3},
      {"last before surrogates", "\xED\x9F\xBF", 3, 3},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 4},
      {"F5 lead", "\xF5\x80\x80\x80", 0, 4},
      {"FF byte", "\xFF", 0, 1},
      {"stray continuation", "\x80", 0, 1},
      {"three bytes cut short", "\xE2\x82", 0, 3},
      {"four bytes cut short", "\xF0\x9F\x98", 0, 4},
      {"bad continuation", "\xE2\x28\xA1", 0, 3},
  };
  for (const sequence_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has at least one byte, so reading p[0] stays in bounds.
    const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(utf8_sequence_length(p, c.bytes.size()), c.well_formed);
    EXPECT_EQ(utf8_lead_length(p[0]), c.announced);
  }
  // Empty input, given as null with length zero, must give 0.
  EXPECT_EQ(utf8_sequence_length(nullptr, 0), 0u);
}

// Rows give the first and last code point of each encoded length, plus both sides of the surrogate
// gap (0xD7FF, 0xE000).
TEST(Unicode, CodePointsRoundTripThroughUtf8AtEveryLengthBoundary) {
  const struct {
    char32_t code_point;
    std::size_t bytes;
  } cases[] = {{0x0, 1},    {0x7F, 1},    {0x80, 2},     {0x7FF, 2},     {0x800, 3},
               {0xD7FF, 3}, {0xE000, 3},  {0xFFFF, 3},   {0x10000, 4},   {0x10FFFF, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    std::string out;
    append_utf8(out, c.code_point);
    // ASSERT stops this row early, so a wrong length never reaches the decode below.
    ASSERT_EQ(out.size(), c.bytes);
    const auto* p = reinterpret_cast<const unsigned char*>(out.data());
    EXPECT_EQ(utf8_sequence_length(p, out.size()), c.bytes);
    char16_t units[2] = {};
    int count = 0;
    // The decoder must report as consumed every byte that append_utf8 wrote.
    EXPECT_EQ(my_utf_to_wchar(units, &count, p, out.size()), c.bytes);
    // A count of 2 means the decoder wrote a surrogate pair.
    const char32_t back = count == 2 ? from_surrogates(units[0], units[1]) : units[0];
    EXPECT_EQ(back, c.code_point);
    if (c.code_point >= 0x10000) {
      EXPECT_EQ(units[0], high_surrogate_of(c.code_point));
      EXPECT_EQ(units[1], low_surrogate_of(c.code_point));
    }
  }
}

// The rows bound the high range D800–DBFF, the low range DC00–DFFF, and the end of the code space;
// 0x110000 is neither a surrogate nor a scalar value.
TEST(Unicode, SurrogateAndScalarValueTests) {
  const struct {
    char32_t c;
    bool high, low, scalar;
  } cases[] = {{0xD7FF, false, false, true}, {0xD800, true, false, false}, {0xDBFF, true, false, false},
               {0xDC00, false, true, false}, {0xDFFF, false, true, false}, {0xE000, false, false, true},
               {0x10FFFF, false, false, true}, {0x110000, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(is_high_surrogate(c.c), c.high);
    EXPECT_EQ(is_low_surrogate(c.c), c.low);
    EXPECT_EQ(is_surrogate(c.c), c.high || c.low);
    EXPECT_EQ(is_scalar_value(c.c), c.scalar);
  }
  // (0xD83D−0xD800)<<10 = 0xF400, plus 0xDE00−0xDC00 = 0x200, plus 0x10000, gives 0x1F600.
  EXPECT_EQ(from_surrogates(0xD83D, 0xDE00), 0x1F600u);
}

}  // namespace
