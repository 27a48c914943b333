// Unit tests of the copy-out helpers: what reaches the application buffer, where the cut falls
// and that nothing past the capacity is written.

#include "copy_out.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every buffer is prefilled with this byte, so any byte a copy writes where nothing was expected
// no longer equals it.
constexpr unsigned char guard = 0xA5;

// One row for copy_out_narrow: the text goes into a buffer of capacity bytes under the encoding,
// and the row gives the returned truncation flag and the bytes expected before the terminator.
struct narrow_case {
  const char* what;
  std::string text;
  SQLLEN capacity;
  narrow_encoding enc;
  bool truncated;
  std::string written;  // without the terminator; empty with capacity <= 0 means untouched
};

TEST(CopyOutNarrow, TableWithGuardBytes) {
  const auto utf8 = narrow_encoding::utf8;
  const auto latin1 = narrow_encoding::latin1;
  const std::string e_acute = "\xC3\xA9";
  const std::string emoji = "\xF0\x9F\x98\x80";
  // Worked cuts: capacity 3 leaves room for two bytes and the terminator, so abc becomes ab.
  // latin1 counts bytes only and splits the two-byte sequence, keeping its first byte, while utf8
  // drops the whole sequence and keeps only a. With ab and a four-byte sequence, capacity 5 leaves
  // four bytes of room, two short of the sequence's end, so only ab is kept.
  const std::vector<narrow_case> cases = {
      {"fits", "abc", 4, latin1, false, "abc"},
      {"fits with room to spare", "abc", 10, latin1, false, "abc"},
      {"terminator does not fit", "abc", 3, latin1, true, "ab"},
      {"capacity one", "abc", 1, latin1, true, ""},
      {"empty text", "", 1, latin1, false, ""},
      {"latin1 cut ignores sequences", "a" + e_acute, 3, latin1, true, "a\xC3"},
      {"utf8 cut before a two-byte sequence", "a" + e_acute, 3, utf8, true, "a"},
      {"utf8 cut after a whole sequence", e_acute + "x", 3, utf8, true, e_acute},
      {"utf8 cut inside a four-byte sequence", "ab" + emoji, 5, utf8, true, "ab"},
      {"utf8 cut before a four-byte sequence", "ab" + emoji, 3, utf8, true, "ab"},
      {"utf8 emoji fits", "ab" + emoji, 7, utf8, false, "ab" + emoji},
      {"utf8 nothing whole fits", emoji, 3, utf8, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> buf(static_cast<std::size_t>(c.capacity) + 16, guard);
    EXPECT_EQ(copy_out_narrow(buf.data(), c.capacity, c.text, c.enc), c.truncated);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), c.written.size()), c.written);
    // The terminator sits right after the kept bytes, at index 0 when nothing was kept.
    EXPECT_EQ(buf[c.written.size()], 0);
    // Bytes after the terminator stay untouched even inside the capacity: with abc and capacity
    // 10, bytes 4 to 9 keep the guard, so the copy pads nothing.
    for (std::size_t i = c.written.size() + 1; i < buf.size(); ++i)
      ASSERT_EQ(buf[i], guard) << "byte " << i;
  }
}

// A capacity of zero or less counts as truncation and leaves the buffer untouched; a null
// destination returns false whatever the capacity, so it is not reported as a cut.
TEST(CopyOutNarrow, NoRoomOrNoDestination) {
  std::vector<unsigned char> buf(8, guard);
  EXPECT_TRUE(copy_out_narrow(buf.data(), 0, "abc"));
  EXPECT_TRUE(copy_out_narrow(buf.data(), -5, "abc"));
  EXPECT_TRUE(copy_out_narrow(buf.data(), 0, ""));  // not even the terminator fits
  EXPECT_EQ(buf, std::vector<unsigned char>(8, guard));
  EXPECT_FALSE(copy_out_narrow(nullptr, 10, "abc"));
  EXPECT_FALSE(copy_out_narrow(nullptr, 0, "abc"));
}

struct wide_case {
  const char* what;
  std::u16string text;
  SQLLEN capacity;
  bool truncated;
  std::u16string written;
};

TEST(CopyOutWide, TableWithGuardUnits) {
  // A UTF-16 surrogate pair, which copy_out_wide writes whole or not at all.
  const std::u16string emoji = u"\xD83D\xDE00";
  // At capacity 3, a and the pair have two units of room, enough for a and the pair's first half,
  // but the half is dropped and only a is kept; the pair alone at capacity 2 keeps nothing.
  const std::vector<wide_case> cases = {
      {"fits", u"abc", 4, false, u"abc"},
      {"terminator does not fit", u"abc", 3, true, u"ab"},
      {"capacity one", u"abc", 1, true, u""},
      {"pair fits", u"a" + emoji, 4, false, u"a" + emoji},
      {"cut inside a pair drops its first half", u"a" + emoji, 3, true, u"a"},
      {"cut after a pair", emoji + u"z", 3, true, emoji},
      {"only a pair, no room for it", emoji, 2, true, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Offset by one byte: the application's buffer need not be aligned.
    std::vector<unsigned char> raw(2 * static_cast<std::size_t>(c.capacity) + 17, guard);
    // The raw buffer has one leading guard byte before buf, the capacity in 16-bit units and
    // sixteen spare bytes.
    unsigned char* buf = raw.data() + 1;
    EXPECT_EQ(copy_out_wide(buf, c.capacity, c.text), c.truncated);
    // Reads the kept units and the terminator through memcpy, since buf may not be aligned for
    // char16_t loads.
    std::u16string got(c.written.size() + 1, u'\0');
    std::memcpy(got.data(), buf, 2 * got.size());
    EXPECT_EQ(got, c.written + u'\0');
    EXPECT_EQ(raw[0], guard);
    for (std::size_t i = 1 + 2 * got.size(); i < raw.size(); ++i)
      ASSERT_EQ(raw[i], guard) << "byte " << i;
  }
}

// Same rules as the narrow case: capacities 0 and -1 report truncation and leave all eight bytes
// as guard, and a null destination returns false.
TEST(CopyOutWide, NoRoomOrNoDestination) {
  std::vector<unsigned char> buf(8, guard);
  EXPECT_TRUE(copy_out_wide(buf.data(), 0, u"abc"));
  EXPECT_TRUE(copy_out_wide(buf.data(), -1, u"abc"));
  EXPECT_EQ(buf, std::vector<unsigned char>(8, guard));
  EXPECT_FALSE(copy_out_wide(nullptr, 4, u"abc"));
}

// A piece of a longer value fills the buffer to its last unit, wherever the cut falls: the
// application joins the pieces, and may take a cut piece's length from its buffer size.
TEST(CopyOutPieces, FillTheBufferWhereverTheCutFalls) {
  const std::string e_acute = "\xC3\xA9", emoji = "\xF0\x9F\x98\x80";
  struct narrow_piece {
    const char* what;
    std::string text;
    SQLLEN capacity;
    std::string written;
    bool truncated;
  };
  // copy_out_narrow_piece splits sequences: a, the two-byte sequence and z at capacity 3 keep a
  // and the sequence's first byte, and the four-byte sequence at capacity 2 keeps one byte, where
  // copy_out_narrow would drop them.
  const std::vector<narrow_piece> narrow = {
      {"cut inside a two-byte sequence", "a" + e_acute + "z", 3, "a\xC3", true},
      {"cut after the first byte of four", emoji, 2, "\xF0", true},
      {"cut inside four bytes", "ab" + emoji, 5, "ab\xF0\x9F", true},
      {"fits exactly", "ab" + emoji, 7, "ab" + emoji, false},
      {"room for the terminator only", "abc", 1, "", true},
      {"empty text", "", 1, "", false},
  };
  for (const auto& c : narrow) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> buf(static_cast<std::size_t>(c.capacity) + 16, guard);
    const auto r = copy_out_narrow_piece(buf.data(), c.capacity, c.text);
    EXPECT_EQ(r.written, c.written.size());
    EXPECT_EQ(r.truncated, c.truncated);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), c.written.size() + 1),
              c.written + '\0');
    for (std::size_t i = c.written.size() + 1; i < buf.size(); ++i)
      ASSERT_EQ(buf[i], guard) << "byte " << i;
  }

  const std::u16string pair = u"\xD83D\xDE00";
  // The same for UTF-16: a cut between a pair's halves keeps the first half, unlike copy_out_wide.
  const std::vector<wide_case> wide = {
      {"cut between the halves of a pair", u"a" + pair, 3, true, u"a\xD83D"},
      {"a pair alone, one unit of room", pair, 2, true, u"\xD83D"},
      {"cut after a pair", pair + u"z", 3, true, pair},
      {"fits exactly", u"a" + pair, 4, false, u"a" + pair},
      {"room for the terminator only", u"abc", 1, true, u""},
  };
  for (const auto& c : wide) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> raw(2 * static_cast<std::size_t>(c.capacity) + 17, guard);
    unsigned char* buf = raw.data() + 1;  // not aligned for 16-bit stores
    const auto r = copy_out_wide_piece(buf, c.capacity, c.text);
    EXPECT_EQ(r.written, c.written.size());
    EXPECT_EQ(r.truncated, c.truncated);
    std::u16string got(c.written.size() + 1, u'?');
    std::memcpy(got.data(), buf, 2 * got.size());
    EXPECT_EQ(got, c.written + u'\0');
    EXPECT_EQ(raw[0], guard);
    for (std::size_t i = 1 + 2 * got.size(); i < raw.size(); ++i)
      ASSERT_EQ(raw[i], guard) << "byte " << i;
  }
  // With capacity 0 both piece helpers report truncation for one-unit text and write nothing to
  // the shared four-byte buffer.
  std::vector<unsigned char> buf(4, guard);
  EXPECT_TRUE(copy_out_narrow_piece(buf.data(), 0, "a").truncated);
  EXPECT_TRUE(copy_out_wide_piece(buf.data(), 0, u"a").truncated);
  EXPECT_EQ(buf, std::vector<unsigned char>(4, guard));
  EXPECT_EQ(copy_out_narrow_piece(nullptr, 4, "abc").written, 0u);
}

struct binary_case {
  const char* what;
  std::string bytes;
  SQLLEN capacity;
  std::size_t written;
  bool truncated;
};

TEST(CopyOutBinary, TableWithGuardBytes) {
  // The length is passed explicitly because the data starts with a zero byte, which would end a C
  // string at once.
  const std::string data("\x00\x01\x02\x03", 4);
  // Binary copies add no terminator: capacity 4 holds all four bytes with no cut, capacity 3 keeps
  // three and reports the cut, and empty data with no room loses nothing, so it is not truncated.
  const std::vector<binary_case> cases = {
      {"fits exactly, no terminator", data, 4, 4, false},
      {"room to spare", data, 10, 4, false},
      {"cut", data, 3, 3, true},
      {"no room", data, 0, 0, true},
      {"negative room", data, -2, 0, true},
      {"empty data, no room", "", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> buf(16, guard);
    // Writing from the second byte lets buf[0] show any write before the destination.
    const auto r = copy_out_binary(buf.data() + 1, c.capacity, c.bytes);
    EXPECT_EQ(r.written, c.written);
    EXPECT_EQ(r.truncated, c.truncated);
    EXPECT_EQ(std::memcmp(buf.data() + 1, c.bytes.data(), c.written), 0);
    EXPECT_EQ(buf[0], guard);
    for (std::size_t i = 1 + c.written; i < buf.size(); ++i) ASSERT_EQ(buf[i], guard) << "byte " << i;
  }
  // A null destination writes nothing and, unlike a zero capacity, reports no truncation.
  const auto r = copy_out_binary(nullptr, 4, data);
  EXPECT_EQ(r.written, 0u);
  EXPECT_FALSE(r.truncated);
}

// copy_str_bufferl returns 1 when it cuts and 0 otherwise, and stores the full text length, not
// the copied one, in len.
TEST(CopyStrBufferl, ReportsFullLengthAndTruncation) {
  char buf[8];
  SQLLEN len = -99;
  std::memset(buf, guard, sizeof buf);
  // Capacity 4 holds abc and the terminator; len still gets 6, the length of abcdef.
  EXPECT_EQ(copy_str_bufferl(buf, 4, &len, "abcdef"), 1);
  EXPECT_EQ(len, 6);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(static_cast<unsigned char>(buf[4]), guard);

  EXPECT_EQ(copy_str_bufferl(buf, 8, &len, "abcdef"), 0);
  EXPECT_STREQ(buf, "abcdef");

  // A null source is treated as empty: length 0 and an empty string.
  EXPECT_EQ(copy_str_bufferl(buf, 8, &len, nullptr), 0);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(buf, "");

  len = -99;
  EXPECT_EQ(copy_str_bufferl(nullptr, 0, &len, "abc"), 0);  // only the length is wanted
  EXPECT_EQ(len, 3);
  // Unlike the null buffer above, a real buffer with capacity 0 counts as a cut; a null len is
  // allowed.
  EXPECT_EQ(copy_str_bufferl(buf, 0, nullptr, "abc"), 1);
}

// store_length clamps the value to the target's range rather than wrapping: -1 into an unsigned
// target becomes 0, 70000 into a 16-bit one becomes SHRT_MAX, and 1<<40 into SQLINTEGER becomes
// INT_MAX.
TEST(StoreLength, SaturatesAtBothEnds) {
  SQLULEN ul = 0;
  store_length(&ul, 5);
  EXPECT_EQ(ul, 5u);
  store_length(&ul, -1);
  EXPECT_EQ(ul, 0u);

  SQLSMALLINT small = 0;
  store_length(&small, 70000);
  EXPECT_EQ(small, SHRT_MAX);
  store_length(&small, -70000);
  EXPECT_EQ(small, SHRT_MIN);
  store_length(&small, SQL_NTS);
  EXPECT_EQ(small, SQL_NTS);

  SQLINTEGER i = 0;
  store_length(&i, 1LL << 40);
  EXPECT_EQ(i, INT_MAX);
  // The cast gives the null pointer a target type; a bare nullptr would not name one.
  store_length(static_cast<SQLLEN*>(nullptr), 1);  // a null target is allowed
}

}  // namespace
