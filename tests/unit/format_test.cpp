// Unit tests of my_vsprintf (through my_sprintf): directives, the 20-byte reserve and the bound
// on what is written.

#include "format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "my_string.h"
#include "odbc.h"

namespace {

constexpr char guard = '\x5A';
constexpr int slack = 64;

// Formats into a buffer larger than `room`, checks that nothing at or after `room` was touched
// and that the result is terminated and counted correctly, and returns the text written.
std::string format_checked(int room, const std::function<int(char*, int)>& call) {
  std::vector<char> buf(static_cast<std::size_t>(std::max(room, 0) + slack), guard);
  const int n = call(buf.data(), room);
  for (std::size_t i = static_cast<std::size_t>(std::max(room, 0)); i < buf.size(); ++i) {
    if (buf[i] != guard) {
      ADD_FAILURE() << "byte " << i << " written with room " << room;
      break;
    }
  }
  if (room <= 0) {
    EXPECT_EQ(n, 0);
    return {};
  }
  EXPECT_GE(n, 0);
  EXPECT_LT(n, room);
  EXPECT_EQ(buf[static_cast<std::size_t>(n)], '\0');
  return std::string(buf.data(), static_cast<std::size_t>(std::max(n, 0)));
}

template <class... A>
std::string fmt(int room, const char* format, A... args) {
  return format_checked(room, [&](char* b, int r) { return my_sprintf(b, r, format, args...); });
}

const char* const null_text = nullptr;
const SQLWCHAR* const null_wide = nullptr;
const my_string* const null_string = nullptr;

TEST(Vsprintf, NumbersAndCharacters) {
  EXPECT_EQ(fmt(256, "%d|%u|%l", -5, 1099511627776L, LLONG_MIN),
            "-5|1099511627776|-9223372036854775808");
  EXPECT_EQ(fmt(256, "%x %X %x", 255, 255, -1), "ff FF ffffffff");
  EXPECT_EQ(fmt(256, "<%c%c>", 'O', 'K'), "<OK>");
  EXPECT_EQ(fmt(256, "100%% sure"), "100% sure");

  int object = 0;
  char expected[32];
  std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&object));
  EXPECT_EQ(fmt(256, "%p", static_cast<void*>(&object)), expected);
}

TEST(Vsprintf, ReturnCodes) {
  const std::pair<int, const char*> cases[] = {
      {SQL_SUCCESS, "SQL_SUCCESS"},
      {SQL_SUCCESS_WITH_INFO, "SQL_SUCCESS_WITH_INFO"},
      {SQL_NO_DATA, "SQL_NO_DATA"},
      {SQL_PARAM_DATA_AVAILABLE, "SQL_PARAM_DATA_AVAILABLE"},
      {SQL_ERROR, "SQL_ERROR"},
      {SQL_NEED_DATA, "99"},
      {SQL_INVALID_HANDLE, "-2"},
  };
  for (const auto& [rc, text] : cases) EXPECT_EQ(fmt(256, "%r", rc), text);
}

TEST(Vsprintf, Texts) {
  EXPECT_EQ(fmt(256, "[%s]", "a\xC3\xA9\x7F"), "[a\\xC3\\xA9\x7F]");
  EXPECT_EQ(fmt(256, "[%s]", null_text), "[(nul)]");

  EXPECT_EQ(fmt(256, "%q", "abc", 3), "'abc'[3]");
  EXPECT_EQ(fmt(256, "%q", "abc", SQL_NTS), "'abc'[SQL_NTS]");
  EXPECT_EQ(fmt(256, "%q", null_text, SQL_NTS), "(nul)[SQL_NTS]");
  EXPECT_EQ(fmt(256, "%q", null_text, 7), "(nul)[7]");
  EXPECT_EQ(fmt(256, "%q", "abcdef", 2), "'ab'[2]");  // the length, not the terminator, stops it
  EXPECT_EQ(fmt(256, "%q", "\xFF", 1), "'\\xFF'[1]");

  const SQLWCHAR wide[] = {'a', 0xE9, 0x5F27, 0};
  EXPECT_EQ(fmt(256, "%Q", wide, SQL_NTS), "'a\\x00E9\\x5F27'[SQL_NTS]");
  EXPECT_EQ(fmt(256, "%T", wide, 1), "'a'[1]");
  EXPECT_EQ(fmt(256, "%T", null_wide, SQL_NTS), "(nul)[SQL_NTS]");

  auto s = my_create_string_from_buffer(u"x\u5F27\u007F");
  EXPECT_EQ(fmt(256, "<%S>", s.get()), "<x\\x5F27\x7F>");
  EXPECT_EQ(fmt(256, "<%S>", null_string), "<(nul)>");
}

TEST(Vsprintf, UnknownDirectiveProducesNothing) {
  testing::internal::CaptureStdout();
  const std::string out = fmt(256, "a%Zb");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "char 'Z'\n");
  EXPECT_EQ(out, "ab");
}

TEST(Vsprintf, ReserveEndsInMarkerWithNothingAfter) {
  // With 30 bytes, ten literal bytes are written before 20 are left; then "..." and the rest,
  // including the directive, is dropped.
  EXPECT_EQ(fmt(30, "0123456789abcdefghij%d", 42), "0123456789...");
  EXPECT_EQ(fmt(31, "0123456789%dxyz", 42), "012345678942...");
  // A small room gets only the (cut) marker.
  EXPECT_EQ(fmt(10, "hello"), "...");
  EXPECT_EQ(fmt(3, "hello"), "..");
  EXPECT_EQ(fmt(1, "hello"), "");
}

TEST(Vsprintf, LongPiecesAreCutWithMarker) {
  // %s: a text longer than the room minus the reserve is copied while the bytes taken stay
  // below the shrinking room minus 20 (40 of them with 100 bytes), then marked; formatting
  // goes on after it.
  const std::string long_text(200, 'a');
  EXPECT_EQ(fmt(100, "%s|end", long_text.c_str()), std::string(40, 'a') + "...|end");

  // %S fills up to the reserve, is marked, and the following text is dropped without a
  // second marker.
  auto s = my_create_string_from_buffer(std::u16string(100, u'x'));
  EXPECT_EQ(fmt(64, "%S;more", s.get()), std::string(44, 'x') + "...");

  // %q stops at the reserve and closes with "...'" and the length.
  EXPECT_EQ(fmt(30, "%q", "abcdefghijklmnop", SQL_NTS), "'abcdefghi...'[SQL_NTS]");
}

TEST(Vsprintf, NeverWritesPastRoom) {
  const std::string high(60, '\xC3');
  const std::string short_high(10, '\xC3');
  const std::u16string cjk(30, u'\u5F27');
  const std::vector<SQLWCHAR> wide(cjk.begin(), cjk.end() + 1);  // with the terminator
  auto s = my_create_string_from_buffer(cjk);
  const std::string literal(60, 'L');
  int object = 0;
  void* ptr = &object;

  const std::vector<std::pair<const char*, std::function<int(char*, int)>>> calls = {
      {"%s long", [&](char* b, int r) { return my_sprintf(b, r, "%s", high.c_str()); }},
      {"%s short", [&](char* b, int r) { return my_sprintf(b, r, "%s", short_high.c_str()); }},
      {"%q", [&](char* b, int r) { return my_sprintf(b, r, "%q", high.c_str(), 60); }},
      {"%q null", [&](char* b, int r) { return my_sprintf(b, r, "%q", null_text, INT_MIN); }},
      {"%Q", [&](char* b, int r) { return my_sprintf(b, r, "%Q", wide.data(), SQL_NTS); }},
      {"%T", [&](char* b, int r) { return my_sprintf(b, r, "%T", wide.data(), INT_MIN); }},
      {"%S", [&](char* b, int r) { return my_sprintf(b, r, "%S", s.get()); }},
      {"%r", [&](char* b, int r) { return my_sprintf(b, r, "%r%r", 101, 101); }},
      {"%l", [&](char* b, int r) { return my_sprintf(b, r, "%l%l", LLONG_MIN, LLONG_MIN); }},
      {"%p", [&](char* b, int r) { return my_sprintf(b, r, "%p%p", ptr, ptr); }},
      {"%x", [&](char* b, int r) { return my_sprintf(b, r, "%X%x%d", -1, -1, INT_MIN); }},
      {"literal", [&](char* b, int r) { return my_sprintf(b, r, literal.c_str()); }},
  };
  for (const auto& [what, call] : calls) {
    for (int room = -1; room <= 48; ++room) {
      SCOPED_TRACE(std::string(what) + " room " + std::to_string(room));
      format_checked(room, call);
    }
  }
}

}  // namespace
