// The application's wide characters as 4-byte UCS-4 (iODBC): reading, writing and cutting.
#include <gtest/gtest.h>

#include <string>

#include "copy_out.h"
#include "my_string.h"

namespace {

class Ucs4 : public ::testing::Test {
 protected:
  void SetUp() override { set_app_wide_size(4); }
  void TearDown() override { set_app_wide_size(2); }
};

TEST_F(Ucs4, ReadsCharactersAsUtf16) {
  const char32_t text[] = {U'a', 0xE9, 0x1F600, 0xD800, 0x110000, U'z', 0};
  EXPECT_EQ(app_wide_strlen(text), 6u);
  EXPECT_EQ(app_wide_strlen(text, 3), 3u);
  // a surrogate code point or a value beyond U+10FFFF is no character
  EXPECT_EQ(app_wide_to_utf16(text, 6), (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00, 0xFFFD, 0xFFFD, u'z'}));
  // Seen as four-byte units, the six characters become seven UTF-16 units, because U+1F600 needs a
  // surrogate pair, while app_wide_length still counts six characters.
  my_string_ptr s = my_create_string_from_wstr(reinterpret_cast<const SQLWCHAR*>(text), SQL_NTS, false);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->units.size(), 7u);
  EXPECT_EQ(app_wide_length(s->units), 6u);
}

TEST_F(Ucs4, WritesWholeCharactersAndCutsBetweenThem) {
  const std::u16string text = {u'x', 0xD83D, 0xDE00, u'y'};  // x, U+1F600, y
  struct copy_case {
    SQLLEN capacity;
    std::u32string written;
    bool cut;
  };
  // Capacity counts four-byte slots including the terminator: at 4, x, U+1F600 and y take three
  // slots and the NUL the fourth, so nothing is cut; at 3, y is cut.
  for (const copy_case& c : {copy_case{5, U"x\U0001F600y", false}, copy_case{4, U"x\U0001F600y", false},
                             copy_case{3, U"x\U0001F600", true}, copy_case{2, U"x", true}, copy_case{1, U"", true}}) {
    char32_t out[6];
    std::fill(std::begin(out), std::end(out), U'#');
    EXPECT_EQ(copy_out_wide(out, c.capacity, text), c.cut) << c.capacity;
    EXPECT_EQ(std::u32string(out), c.written) << c.capacity;
    // The '#' still in out[capacity] shows that no slot beyond the capacity was touched.
    EXPECT_EQ(out[c.capacity], U'#') << "wrote past the capacity of " << c.capacity;
  }
  char32_t back[5];
  // The four UTF-16 units become three four-byte characters, with the surrogate pair joined into
  // one.
  EXPECT_EQ(utf16_to_app_wide(back, text), 3u);
  EXPECT_EQ(back[1], U'\U0001F600');
}

}  // namespace
