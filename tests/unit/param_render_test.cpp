// Parameter values as SQL literals, one table of cases per family of C types. Every case
// renders after text already in the statement, which a failure must leave as it was.
#include "param_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "chunked_bytes.h"
#include "sql_lexer.h"
#include "text_encoding.h"

namespace {

using namespace std::string_literals;

// Text the literal is appended after. render compares out with it to show that a failure appended
// nothing.
constexpr const char* before = "EXECUTE p (";

// The outcome together with only the text append_literal added after before.
struct rendered {
  render_outcome outcome;
  std::string text;  // what was appended
};

// Appends to a copy of before and checks that any outcome other than ok left the copy unchanged.
// It returns just the added part, which is empty on failure.
rendered render(SQLSMALLINT type, const void* data, SQLLEN length,
                const literal_context& ctx = {}) {
  std::string out = before;
  const render_outcome outcome = append_literal(type, data, length, ctx, out);
  if (outcome != render_outcome::ok) {
    EXPECT_EQ(out, before) << "appended on failure";
  }
  return {outcome, out.substr(std::strlen(before))};
}

// A fixed-size value, from its bytes (so that one table can hold values of several types).
template <typename T>
std::string bytes_of(T v) {
  // Copies the object bytes of v, so any trivially copyable value or ODBC struct can sit in a
  // byte-string table column.
  std::string b(sizeof v, '\0');
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// The length passed is the byte size of b, so embedded zero bytes count.
rendered render_bytes(SQLSMALLINT type, const std::string& b, const literal_context& ctx = {}) {
  return render(type, b.data(), static_cast<SQLLEN>(b.size()), ctx);
}

// Short names for the outcomes, so the table rows fit.
constexpr render_outcome ok = render_outcome::ok;
constexpr render_outcome not_convertible = render_outcome::not_convertible;
constexpr render_outcome out_of_range = render_outcome::out_of_range;
constexpr render_outcome bad_datetime = render_outcome::bad_datetime;

// --- character data ----------------------------------------------------------------------------

struct narrow_case {
  std::string bytes;
  SQLLEN length;  // SQL_NTS: measured to the terminator bytes.c_str() has
  bool standard_strings;
  render_outcome outcome;
  std::string literal;
};

// With standard strings, a literal is '…' with each quote doubled. With them off, a value that
// holds a backslash takes the E'…' form with backslashes doubled, and one without a backslash
// keeps the plain form. Embedded NULs, ill-formed UTF-8 and a negative length other than SQL_NTS
// are all refused.
TEST(RenderText, NarrowTextIsCheckedAndQuoted) {
  const std::vector<narrow_case> cases = {
      {"abc", SQL_NTS, true, ok, "'abc'"},
      {"abcdef", 3, true, ok, "'abc'"},
      {"", 0, true, ok, "''"},
      {"", SQL_NTS, true, ok, "''"},
      {"it's", SQL_NTS, true, ok, "'it''s'"},
      {"\\", SQL_NTS, true, ok, "'\\'"},
      {"\\", SQL_NTS, false, ok, "E'\\\\'"},
      {"'); DROP TABLE t; --", SQL_NTS, true, ok, "'''); DROP TABLE t; --'"},
      {"'); DROP TABLE t; --", SQL_NTS, false, ok, "'''); DROP TABLE t; --'"},
      {"\\'); DROP TABLE t; --", SQL_NTS, false, ok, "E'\\\\''); DROP TABLE t; --'"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", SQL_NTS, true, ok, "'caf\xC3\xA9 \xF0\x9F\x98\x80'"},
      {"a\0b"s, 3, true, not_convertible, ""},
      {"\0"s, 1, false, not_convertible, ""},
      {"caf\xE9", SQL_NTS, true, not_convertible, ""},  // Latin-1, not UTF-8
      {"\xED\xA0\x80", SQL_NTS, true, not_convertible, ""},
      {"\xC0\xA7", SQL_NTS, true, not_convertible, ""},  // an overlong '
      {"\xE2\x82", SQL_NTS, true, not_convertible, ""},
      {"abc", -5, true, not_convertible, ""},
  };
  // Every row is tried under each of the three narrow C types.
  for (const SQLSMALLINT type : {SQL_C_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR}) {
    for (const narrow_case& c : cases) {
      SCOPED_TRACE("type " + std::to_string(type) + ": " + c.bytes);
      // With no decoder, the results show the narrow text is taken as UTF-8.
      const literal_context ctx{c.standard_strings, nullptr};
      const rendered r = render(type, c.bytes.c_str(), c.length, ctx);
      EXPECT_EQ(r.outcome, c.outcome);
      EXPECT_EQ(r.text, c.literal);
      // Under a UTF-8 decoder, exactly the same.
      narrow_decoder utf8("UTF-8");
      const rendered d = render(type, c.bytes.c_str(), c.length, {c.standard_strings, &utf8});
      EXPECT_EQ(d.outcome, c.outcome);
      EXPECT_EQ(d.text, c.literal);
    }
  }
}

// A decoder for another set converts the text to UTF-8 before quoting, so the quote in l'été is
// doubled in the decoded text. A byte the set does not define, or a NUL, gives not_convertible.
TEST(RenderText, NarrowTextIsDecodedFromTheApplicationSet) {
  narrow_decoder latin1("ISO-8859-1");
  narrow_decoder ascii("ASCII");
  narrow_decoder cp1252("CP1252");
  struct decoded_case {
    narrow_decoder* decoder;
    std::string bytes;
    render_outcome outcome;
    std::string literal;
  };
  const std::vector<decoded_case> cases = {
      {&latin1, "\xE9", ok, "'\xC3\xA9'"},
      {&latin1, "l'\xE9t\xE9", ok, "'l''\xC3\xA9t\xC3\xA9'"},
      {&latin1, "", ok, "''"},
      {&cp1252, "\x80 5", ok, "'\xE2\x82\xAC 5'"},
      {&ascii, "plain", ok, "'plain'"},
      {&ascii, "\x80", not_convertible, ""},
      {&latin1, "a\0b"s, not_convertible, ""},
  };
  for (const decoded_case& c : cases) {
    SCOPED_TRACE(c.decoder->character_set() + ": " + c.bytes);
    // The length is the byte count, so the embedded NUL in the last row reaches the check instead
    // of ending the text.
    const rendered r =
        render(SQL_C_CHAR, c.bytes.data(), static_cast<SQLLEN>(c.bytes.size()), {true, c.decoder});
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.text, c.literal);
  }
}

struct wide_case {
  std::u16string units;
  SQLLEN length;  // in bytes; SQL_NTS: to the zero unit units.c_str() has
  bool standard_strings;
  render_outcome outcome;
  std::string literal;
};

// The length counts bytes: 6 is three units and 4 is two. Surrogates must come as a high unit
// followed by a low one, so a pair cut by the length, a lone or doubled high, and a lone low are
// all refused. Quoting and the E'…' form follow the same rules as narrow text, applied after UTF-8
// encoding.
TEST(RenderText, WideTextIsEncodedAsUtf8AndQuoted) {
  const std::vector<wide_case> cases = {
      {u"abc", SQL_NTS, true, ok, "'abc'"},
      {u"abc", 6, true, ok, "'abc'"},
      {u"abc", 4, true, ok, "'ab'"},
      {u"abc", 5, true, ok, "'ab'"},  // the odd last byte is no unit
      {u"", 0, true, ok, "''"},
      {u"", SQL_NTS, true, ok, "''"},
      {u"caf\u00E9", SQL_NTS, true, ok, "'caf\xC3\xA9'"},
      {u"\u20AC", SQL_NTS, true, ok, "'\xE2\x82\xAC'"},
      {u"\U0001F600!", SQL_NTS, true, ok, "'\xF0\x9F\x98\x80!'"},
      {u"\U0010FFFF", SQL_NTS, true, ok, "'\xF4\x8F\xBF\xBF'"},
      // Units whose low byte is ' or \ stay the characters they are.
      {u"\u2027\u015C", SQL_NTS, false, ok, "'\xE2\x80\xA7\xC5\x9C'"},
      {u"it's \\", SQL_NTS, true, ok, "'it''s \\'"},
      {u"it's \\", SQL_NTS, false, ok, "E'it''s \\\\'"},
      {u"'); DROP TABLE t; --", SQL_NTS, false, ok, "'''); DROP TABLE t; --'"},
      {u"a\xD83D", SQL_NTS, true, not_convertible, ""},             // high surrogate at the end
      {u"\xD83D" u"a", SQL_NTS, true, not_convertible, ""},          // high without a low
      {u"\xDE00", SQL_NTS, true, not_convertible, ""},               // low without a high
      {u"\xD83D\xD83D\xDE00", SQL_NTS, true, not_convertible, ""},   // two highs
      {u"\U0001F600", 2, true, not_convertible, ""},                 // the pair cut in two
      {u"a\0b"s, 6, true, not_convertible, ""},
      {u"abc", -7, true, not_convertible, ""},
  };
  // Every row is tried under each of the three wide C types.
  for (const SQLSMALLINT type : {SQL_C_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR}) {
    for (const wide_case& c : cases) {
      SCOPED_TRACE("type " + std::to_string(type) + ": " + c.literal + " length " +
                   std::to_string(c.length));
      const rendered r = render(type, c.units.c_str(), c.length, {c.standard_strings, nullptr});
      EXPECT_EQ(r.outcome, c.outcome);
      EXPECT_EQ(r.text, c.literal);
    }
  }
}

// Texts made only of quotes, backslashes and a statement tail are rendered narrow and wide under
// both settings. Each must read back as exactly one terminated string literal, so no part of the
// value ends up outside it.
TEST(RenderText, HostileTextIsOneWholeLiteral) {
  for (const bool standard : {true, false}) {
    for (const std::string text : {"\\", "'", "\\'", "'\\", "'); DROP TABLE t; --", "\\'); --"}) {
      SCOPED_TRACE(text + (standard ? " (standard strings)" : " (backslash escapes)"));
      // Widening char by char is exact here because every text is ASCII.
      const std::u16string wide(text.begin(), text.end());
      for (const rendered& r : {render(SQL_C_CHAR, text.c_str(), SQL_NTS, {standard, nullptr}),
                                render(SQL_C_WCHAR, wide.c_str(), SQL_NTS, {standard, nullptr})}) {
        ASSERT_EQ(r.outcome, ok);
        // The tokenizer is told the same setting the literal was rendered under, so it reads
        // backslashes the same way.
        const std::vector<sql::token> t = sql::tokenize(r.text, standard);
        ASSERT_EQ(t.size(), 1u) << r.text;
        EXPECT_EQ(t[0].kind, sql::token_kind::string_literal);
        EXPECT_TRUE(t[0].terminated);
      }
    }
  }
}

// --- binary --------------------------------------------------------------------------------------

TEST(RenderBinary, ByteaHexForm) {
  // Binary data becomes '\x' followed by two lowercase hex digits per byte. With standard strings
  // off, the E form doubles the backslash. An empty value gives '\x', and a negative length is
  // refused. The loop checks all 256 byte values against %02x.
  const std::string three = "\x00\xff\x10"s;
  EXPECT_EQ(render_bytes(SQL_C_BINARY, three).text, "'\\x00ff10'");
  EXPECT_EQ(render_bytes(SQL_C_BINARY, three, {false, nullptr}).text, "E'\\\\x00ff10'");
  EXPECT_EQ(render(SQL_C_BINARY, "", 0).text, "'\\x'");
  EXPECT_EQ(render(SQL_C_BINARY, "", 0, {false, nullptr}).text, "E'\\\\x'");
  EXPECT_EQ(render(SQL_C_BINARY, "ab", -1).outcome, not_convertible);

  std::string all;
  std::string hex;
  for (int b = 0; b < 256; ++b) {
    all.push_back(static_cast<char>(b));
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  const rendered r = render_bytes(SQL_C_BINARY, all);
  EXPECT_EQ(r.outcome, ok);
  EXPECT_EQ(r.text, "'\\x" + hex + "'");
}

// --- integers and bits ---------------------------------------------------------------------------

struct fixed_case {
  SQLSMALLINT type;
  std::string bytes;
  render_outcome outcome;
  std::string literal;
};

// Each row is rendered from its bytes with the default context, whose standard strings and decoder
// are whatever literal_context{} holds.
void check(const std::vector<fixed_case>& cases) {
  for (const fixed_case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " -> " + c.literal);
    const rendered r = render_bytes(c.type, c.bytes);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.text, c.literal);
  }
}

// Each integer type is read at its own width and signedness, and the most negative values come out
// in full. BIT renders as a quoted '0' or '1', and any other byte value is out_of_range.
TEST(RenderNumber, IntegersAtTheirExtremes) {
  using i16 = std::numeric_limits<std::int16_t>;
  using i32 = std::numeric_limits<std::int32_t>;
  using i64 = std::numeric_limits<std::int64_t>;
  check({
      {SQL_C_SHORT, bytes_of(i16::min()), ok, "-32768"},
      {SQL_C_SSHORT, bytes_of(i16::max()), ok, "32767"},
      {SQL_C_SHORT, bytes_of(std::int16_t{-5}), ok, "-5"},
      {SQL_C_USHORT, bytes_of(std::uint16_t{65535}), ok, "65535"},
      {SQL_C_LONG, bytes_of(i32::min()), ok, "-2147483648"},
      {SQL_C_SLONG, bytes_of(i32::max()), ok, "2147483647"},
      {SQL_C_LONG, bytes_of(std::int32_t{0}), ok, "0"},
      {SQL_C_ULONG, bytes_of(std::numeric_limits<std::uint32_t>::max()), ok, "4294967295"},
      {SQL_C_SBIGINT, bytes_of(i64::min()), ok, "-9223372036854775808"},
      {SQL_C_SBIGINT, bytes_of(i64::max()), ok, "9223372036854775807"},
      {SQL_C_UBIGINT, bytes_of(std::numeric_limits<std::uint64_t>::max()), ok,
       "18446744073709551615"},
      {SQL_C_TINYINT, bytes_of(std::int8_t{-128}), ok, "-128"},
      {SQL_C_STINYINT, bytes_of(std::int8_t{127}), ok, "127"},
      {SQL_C_UTINYINT, bytes_of(std::uint8_t{255}), ok, "255"},
      {SQL_C_BIT, bytes_of(std::uint8_t{0}), ok, "'0'"},
      {SQL_C_BIT, bytes_of(std::uint8_t{1}), ok, "'1'"},
      {SQL_C_BIT, bytes_of(std::uint8_t{2}), out_of_range, ""},
      {SQL_C_BIT, bytes_of(std::uint8_t{255}), out_of_range, ""},
  });
}

// Offsets 1 and 3 put the values at addresses misaligned for int64 and double. The length 0 is
// accepted because these types take their size from the type.
TEST(RenderNumber, ValuesNeedNoAlignment) {
  alignas(8) unsigned char buffer[16] = {};
  const std::int64_t v = -1234567890123;
  std::memcpy(buffer + 1, &v, sizeof v);
  EXPECT_EQ(render(SQL_C_SBIGINT, buffer + 1, 0).text, "-1234567890123");
  const double d = 2.5;
  std::memcpy(buffer + 3, &d, sizeof d);
  EXPECT_EQ(render(SQL_C_DOUBLE, buffer + 3, 0).text, "2.5");
}

// --- floating point ------------------------------------------------------------------------------

// The rendered text of a finite value is a bare number that reads back to the same bits.
template <typename T>
void expect_round_trip(SQLSMALLINT type, T v) {
  // Only digits, '.', 'e' and signs may appear. from_chars must consume the whole text and give
  // back the same bytes, so no precision is lost.
  const rendered r = render_bytes(type, bytes_of(v));
  ASSERT_EQ(r.outcome, ok);
  EXPECT_EQ(r.text.find_first_not_of("0123456789.e+-"), std::string::npos) << r.text;
  T back{};
  const auto [end, ec] = std::from_chars(r.text.data(), r.text.data() + r.text.size(), back);
  EXPECT_EQ(ec, std::errc()) << r.text;
  EXPECT_EQ(end, r.text.data() + r.text.size()) << r.text;
  EXPECT_EQ(bytes_of(back), bytes_of(v)) << r.text;
}

// Finite doubles use the shortest text that reads back exactly, such as "0.1" and "-5" with no
// fraction. Both NaN signs give 'NaN', and infinities are quoted words.
TEST(RenderNumber, DoublesReadBackExactly) {
  for (const double v : {0.1, 1e-9, 1e300, 0.0, 5e-324, DBL_MAX, -DBL_MAX, DBL_MIN, -2.5,
                         1.0 / 3, 123456789012345678.0, 9007199254740993.0})
    expect_round_trip(SQL_C_DOUBLE, v);
  check({
      {SQL_C_DOUBLE, bytes_of(0.1), ok, "0.1"},
      {SQL_C_DOUBLE, bytes_of(-5.0), ok, "-5"},
      {SQL_C_DOUBLE, bytes_of(std::nan("")), ok, "'NaN'"},
      {SQL_C_DOUBLE, bytes_of(-std::nan("")), ok, "'NaN'"},
      {SQL_C_DOUBLE, bytes_of(HUGE_VAL), ok, "'Infinity'"},
      {SQL_C_DOUBLE, bytes_of(-HUGE_VAL), ok, "'-Infinity'"},
      // A bare -0 would be read as the integer 0.
      {SQL_C_DOUBLE, bytes_of(-0.0), ok, "'-0'"},
  });
}

// Floats are printed at float precision, and subnormal FLT_TRUE_MIN also reads back exactly. The
// special values follow the double rules.
TEST(RenderNumber, FloatsAreRenderedInTheirOwnPrecision) {
  for (const float v :
       {0.1f, 1.1f, 1e-9f, FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 16777216.0f, 3e38f})
    expect_round_trip(SQL_C_FLOAT, v);
  check({
      {SQL_C_FLOAT, bytes_of(0.1f), ok, "0.1"},  // not 0.10000000149011612
      {SQL_C_FLOAT, bytes_of(1.1f), ok, "1.1"},
      {SQL_C_FLOAT, bytes_of(std::numeric_limits<float>::quiet_NaN()), ok, "'NaN'"},
      {SQL_C_FLOAT, bytes_of(HUGE_VALF), ok, "'Infinity'"},
      {SQL_C_FLOAT, bytes_of(-HUGE_VALF), ok, "'-Infinity'"},
      {SQL_C_FLOAT, bytes_of(-0.0f), ok, "'-0'"},
  });
}

// --- exact numerics ------------------------------------------------------------------------------

std::string numeric_bytes(signed char scale, bool positive, unsigned __int128 magnitude) {
  // Builds the ODBC struct for a signed, scaled 128-bit magnitude. sign is 1 for positive and 0
  // for negative.
  SQL_NUMERIC_STRUCT n{};
  n.precision = 38;
  n.scale = scale;
  n.sign = positive ? 1 : 0;
  // The magnitude is stored little-endian, low byte first: 12345 = 0x3039 gives val[0] = 0x39 and
  // val[1] = 0x30, and the rest are zero.
  for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) {
    n.val[i] = static_cast<SQLCHAR>(magnitude & 0xFF);
    magnitude >>= 8;
  }
  return bytes_of(n);
}

// The scale places the decimal point: 12345 at scale 2 gives 123.45. A negative scale appends
// zeros, so 5 at -3 gives 5000, and a scale beyond the digits pads with leading zeros, so 123 at 5
// gives 0.00123. Trailing zeros are kept, and a zero marked negative prints no '-'.
TEST(RenderNumber, NumericsAreExactDecimals) {
  // All 128 bits set, the largest magnitude the 16 value bytes hold.
  const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
  check({
      {SQL_C_NUMERIC, numeric_bytes(2, true, 12345), ok, "123.45"},
      {SQL_C_NUMERIC, numeric_bytes(0, true, 12345), ok, "12345"},
      {SQL_C_NUMERIC, numeric_bytes(2, false, 12345), ok, "-123.45"},
      {SQL_C_NUMERIC, numeric_bytes(-3, true, 5), ok, "5000"},
      {SQL_C_NUMERIC, numeric_bytes(-3, false, 5), ok, "-5000"},
      {SQL_C_NUMERIC, numeric_bytes(5, true, 123), ok, "0.00123"},
      {SQL_C_NUMERIC, numeric_bytes(3, false, 123), ok, "-0.123"},
      {SQL_C_NUMERIC, numeric_bytes(1, true, 10), ok, "1.0"},
      {SQL_C_NUMERIC, numeric_bytes(0, false, 0), ok, "0"},
      {SQL_C_NUMERIC, numeric_bytes(-2, false, 0), ok, "0"},
      {SQL_C_NUMERIC, numeric_bytes(2, false, 0), ok, "0.00"},
      {SQL_C_NUMERIC, numeric_bytes(0, true, static_cast<unsigned __int128>(1) << 64), ok,
       "18446744073709551616"},
      {SQL_C_NUMERIC, numeric_bytes(0, true, max), ok, "340282366920938463463374607431768211455"},
      {SQL_C_NUMERIC, numeric_bytes(38, false, max), ok,
       "-3.40282366920938463463374607431768211455"},
      {SQL_C_NUMERIC, numeric_bytes(40, true, max), ok,
       "0.0340282366920938463463374607431768211455"},
  });
}

// --- the C locale ----------------------------------------------------------------------------

TEST(RenderNumber, NumbersIgnoreTheDecimalCommaOfLcNumeric) {
  // The name is copied, because later setlocale calls may overwrite the buffer it returns.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const char* comma_locale = nullptr;
  // The first installed locale whose decimal point is ',' is used. If none is found, the locale is
  // restored and the test is skipped.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                           "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr &&
        std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      comma_locale = name;
      break;
    }
  }
  if (comma_locale == nullptr) {
    std::setlocale(LC_NUMERIC, saved.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  const rendered d = render_bytes(SQL_C_DOUBLE, bytes_of(0.5));
  const rendered f = render_bytes(SQL_C_FLOAT, bytes_of(-1.25f));
  const rendered n = render_bytes(SQL_C_NUMERIC, numeric_bytes(2, true, 12345));
  const rendered t =
      render_bytes(SQL_C_TIMESTAMP, bytes_of(SQL_TIMESTAMP_STRUCT{2024, 1, 2, 3, 4, 5, 500000000}));
  // The locale is restored before any check runs, so a failing expectation still leaves it as it
  // was. Every result must use '.', and the fraction 500000000 ns prints as .5.
  std::setlocale(LC_NUMERIC, saved.c_str());
  SCOPED_TRACE(comma_locale);
  EXPECT_EQ(d.text, "0.5");
  EXPECT_EQ(f.text, "-1.25");
  EXPECT_EQ(n.text, "123.45");
  EXPECT_EQ(t.text, "'2024-01-02 03:04:05.5'");
}

// --- dates, times, timestamps, GUIDs -------------------------------------------------------------

TEST(RenderDatetime, DatesTimesAndTimestamps) {
  // Years are zero-padded to four digits, and longer years are kept whole. A year of 0 or less, a
  // month outside 1..12 or a day outside 1..31 gives bad_datetime.
  for (const SQLSMALLINT type : {SQL_C_DATE, SQL_C_TYPE_DATE}) {
    check({
        {type, bytes_of(SQL_DATE_STRUCT{2024, 2, 29}), ok, "'2024-02-29'"},
        {type, bytes_of(SQL_DATE_STRUCT{99, 1, 1}), ok, "'0099-01-01'"},
        {type, bytes_of(SQL_DATE_STRUCT{1, 12, 31}), ok, "'0001-12-31'"},
        {type, bytes_of(SQL_DATE_STRUCT{999, 10, 5}), ok, "'0999-10-05'"},
        {type, bytes_of(SQL_DATE_STRUCT{12345, 6, 7}), ok, "'12345-06-07'"},
        {type, bytes_of(SQL_DATE_STRUCT{0, 1, 1}), bad_datetime, ""},
        {type, bytes_of(SQL_DATE_STRUCT{-1, 1, 1}), bad_datetime, ""},
        {type, bytes_of(SQL_DATE_STRUCT{2024, 0, 1}), bad_datetime, ""},
        {type, bytes_of(SQL_DATE_STRUCT{2024, 13, 1}), bad_datetime, ""},
        {type, bytes_of(SQL_DATE_STRUCT{2024, 1, 0}), bad_datetime, ""},
        {type, bytes_of(SQL_DATE_STRUCT{2024, 1, 32}), bad_datetime, ""},
    });
  }
  // Hours must be 0..23, and minutes and seconds 0..59.
  for (const SQLSMALLINT type : {SQL_C_TIME, SQL_C_TYPE_TIME}) {
    check({
        {type, bytes_of(SQL_TIME_STRUCT{0, 0, 0}), ok, "'00:00:00'"},
        {type, bytes_of(SQL_TIME_STRUCT{23, 59, 59}), ok, "'23:59:59'"},
        {type, bytes_of(SQL_TIME_STRUCT{7, 5, 3}), ok, "'07:05:03'"},
        {type, bytes_of(SQL_TIME_STRUCT{24, 0, 0}), bad_datetime, ""},
        {type, bytes_of(SQL_TIME_STRUCT{12, 60, 0}), bad_datetime, ""},
        {type, bytes_of(SQL_TIME_STRUCT{12, 0, 60}), bad_datetime, ""},
    });
  }
  for (const SQLSMALLINT type : {SQL_C_TIMESTAMP, SQL_C_TYPE_TIMESTAMP}) {
    // The fraction is in nanoseconds and is printed with trailing zeros dropped: 5000000 gives
    // .005, 120000000 gives .12, and 0 gives no fraction. A fraction of 1000000000 or more is
    // refused.
    check({
        {type, bytes_of(SQL_TIMESTAMP_STRUCT{2024, 5, 6, 7, 8, 9, 0}), ok, "'2024-05-06 07:08:09'"},
        {type, bytes_of(SQL_TIMESTAMP_STRUCT{2024, 5, 6, 7, 8, 9, 5000000}), ok,
         "'2024-05-06 07:08:09.005'"},
        {type, bytes_of(SQL_TIMESTAMP_STRUCT{2024, 5, 6, 7, 8, 9, 1}), ok,
         "'2024-05-06 07:08:09.000000001'"},
        {type, bytes_of(SQL_TIMESTAMP_STRUCT{2024, 5, 6, 7, 8, 9, 999999999}), ok,
         "'2024-05-06 07:08:09.999999999'"},
        {type, bytes_of(SQL_TIMESTAMP_STRUCT{2024, 5, 6, 7, 8, 9, 120000000}), ok,
         "'2024-05-06 07:08:09.12'"},
        {type, bytes_of(SQL_TIMESTAMP_STRUCT{5, 1, 1, 0, 0, 0, 0}), ok, "'0005-01-01 00:00:00'"},
        {type, bytes_of(SQL_TIMESTAMP_STRUCT{2024, 5, 6, 7, 8, 9, 1000000000}), bad_datetime, ""},
        {type, bytes_of(SQL_TIMESTAMP_STRUCT{0, 5, 6, 7, 8, 9, 0}), bad_datetime, ""},
        {type, bytes_of(SQL_TIMESTAMP_STRUCT{2024, 13, 6, 7, 8, 9, 0}), bad_datetime, ""},
        {type, bytes_of(SQL_TIMESTAMP_STRUCT{2024, 5, 32, 7, 8, 9, 0}), bad_datetime, ""},
        {type, bytes_of(SQL_TIMESTAMP_STRUCT{2024, 5, 6, 24, 8, 9, 0}), bad_datetime, ""},
        {type, bytes_of(SQL_TIMESTAMP_STRUCT{2024, 5, 6, 7, 60, 9, 0}), bad_datetime, ""},
        {type, bytes_of(SQL_TIMESTAMP_STRUCT{2024, 5, 6, 7, 8, 60, 0}), bad_datetime, ""},
    });
  }
}

TEST(RenderDatetime, GuidsAreLowerCaseText) {
  // The fields print as 8, 4 and 4 hex digits. The eight trailing bytes print as 2 and then 6
  // pairs, lowercase and zero-padded, so 0xA gives 0000000a.
  check({
      {SQL_C_GUID,
       bytes_of(SQLGUID{0x12345678, 0x9ABC, 0xDEF0,
                        {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}}),
       ok, "'12345678-9abc-def0-0123-456789abcdef'"},
      {SQL_C_GUID, bytes_of(SQLGUID{}), ok, "'00000000-0000-0000-0000-000000000000'"},
      {SQL_C_GUID,
       bytes_of(SQLGUID{0xFFFFFFFF, 0xFFFF, 0xFFFF,
                        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}),
       ok, "'ffffffff-ffff-ffff-ffff-ffffffffffff'"},
      {SQL_C_GUID, bytes_of(SQLGUID{0xA, 0xB, 0xC, {0, 0xD, 0, 0, 0, 0, 0, 0xE}}), ok,
       "'0000000a-000b-000c-000d-00000000000e'"},
  });
}

// --- what is not sent ----------------------------------------------------------------------------

TEST(RenderTypes, IntervalsAndUnknownTypesAreUnsupported) {
  // Interval data is offered under each interval type, SQL_C_DEFAULT and unassigned codes. None is
  // renderable, and append_literal reports unsupported while appending nothing.
  SQL_INTERVAL_STRUCT interval{};
  interval.interval_type = SQL_IS_DAY;
  interval.intval.day_second.day = 3;
  std::vector<SQLSMALLINT> types = {SQL_C_DEFAULT, 0, -100, 200};
  for (int t = SQL_C_INTERVAL_YEAR; t <= SQL_C_INTERVAL_MINUTE_TO_SECOND; ++t)
    types.push_back(static_cast<SQLSMALLINT>(t));
  for (const SQLSMALLINT type : types) {
    EXPECT_FALSE(renderable_c_type(type)) << type;
    const rendered r = render(type, &interval, sizeof interval);
    EXPECT_EQ(r.outcome, render_outcome::unsupported) << type;
  }
}

TEST(RenderTypes, RenderableTypesAreExactlyThoseRendered) {
  const std::vector<SQLSMALLINT> expected = {
      SQL_C_CHAR,      SQL_VARCHAR,     SQL_LONGVARCHAR,  SQL_C_WCHAR,     SQL_WVARCHAR,
      SQL_WLONGVARCHAR, SQL_C_BINARY,   SQL_C_SHORT,      SQL_C_SSHORT,    SQL_C_USHORT,
      SQL_C_LONG,      SQL_C_SLONG,     SQL_C_ULONG,      SQL_C_SBIGINT,   SQL_C_UBIGINT,
      SQL_C_TINYINT,   SQL_C_STINYINT,  SQL_C_UTINYINT,   SQL_C_BIT,       SQL_C_FLOAT,
      SQL_C_DOUBLE,    SQL_C_NUMERIC,   SQL_C_DATE,       SQL_C_TYPE_DATE, SQL_C_TIME,
      SQL_C_TYPE_TIME, SQL_C_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_C_GUID};
  // A buffer of zeros is a value of every type (an empty text, a zero, or a date the check
  // turns down); only the types with no renderer say unsupported.
  alignas(16) const unsigned char zeros[64] = {};
  // Over every code from -300 to 300, renderable_c_type and append_literal must agree with the
  // list: listed types never report unsupported, and all others always do.
  for (int code = -300; code <= 300; ++code) {
    const auto type = static_cast<SQLSMALLINT>(code);
    const bool listed = std::find(expected.begin(), expected.end(), type) != expected.end();
    EXPECT_EQ(renderable_c_type(type), listed) << type;
    EXPECT_EQ(render(type, zeros, 0).outcome != render_outcome::unsupported, listed) << type;
  }
}

}  // namespace

// --- values sent in pieces ----------------------------------------------------------------------

namespace {

// A value of at least two chunks made of `unit` repeated; the chunk boundaries fall inside
// units of a length that does not divide the chunk size.
std::string repeated(std::string_view unit, std::size_t min_size) {
  // Repeats unit until the size reaches min_size, so the result can exceed it by up to one unit
  // less one byte.
  std::string s;
  while (s.size() < min_size) s.append(unit);
  return s;
}

// Feeds the value to a chunked_bytes in appends of piece bytes, the last one shorter.
chunked_bytes in_pieces(const std::string& value, std::size_t piece) {
  chunked_bytes c;
  for (std::size_t at = 0; at < value.size(); at += piece)
    c.append(value.data() + at, std::min(piece, value.size() - at));
  return c;
}

}  // namespace

// A value held in chunks gets the literal the whole value gets (in the E'' form whenever
// standard_conforming_strings is off), characters cut between chunks included, and its chunks
// are given back once written.
TEST(ChunkedLiteral, MatchesTheLiteralOfTheWholeValue) {
  // Long enough to need more than two chunks.
  const std::size_t size = chunked_bytes::chunk_size * 2 + 100;
  // A chunk boundary falls between the two halves of a surrogate pair.
  const std::u16string wide_unit = u"a'\\\U0001F600z";
  std::string wide_bytes;
  for (std::size_t i = 0; wide_bytes.size() < size; ++i)
    wide_bytes.append(reinterpret_cast<const char*>(wide_unit.data()), wide_unit.size() * 2);
  struct case_t {
    const char* what;
    SQLSMALLINT type;
    std::string value;
    std::size_t piece;
  };
  // The append sizes share no factor with the chunk layout, so chunk boundaries fall inside
  // multibyte characters, pairs and escapes. The binary unit is built with an explicit length of
  // 6, so its zero byte is kept.
  const case_t cases[] = {
      {"UTF-8 text", SQL_C_CHAR, repeated("\xc3\xa9""ab'c\\d\xe2\x82\xac-012", size), 4093},
      {"four-byte characters", SQL_C_CHAR, repeated("\xf0\x9f\x98\x80x", size), 1 << 20},
      {"UTF-16 text", SQL_C_WCHAR, wide_bytes, 999},
      {"binary", SQL_C_BINARY, repeated(std::string("\x00\xff'\\ab", 6), size), 65537},
  };
  for (const case_t& c : cases) {
    for (const bool scs : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (scs ? ", standard strings" : ", escaped strings"));
      literal_context ctx;
      ctx.standard_conforming_strings = scs;
      std::string whole;
      // The whole value rendered in one call is the reference literal.
      ASSERT_EQ(append_literal(c.type, c.value.data(), static_cast<SQLLEN>(c.value.size()), ctx, whole),
                render_outcome::ok);
      // The whole value's literal, written the way a chunked one always is.
      if (!scs && whole.front() == '\'') whole.insert(0, "E");

      chunked_bytes value = in_pieces(c.value, c.piece);
      // At least one chunk boundary must exist for the comparison to mean anything.
      ASSERT_GE(value.chunk_count(), 2u);
      std::string out = before;
      ASSERT_EQ(append_chunked_literal(c.type, value, ctx, out, 10), render_outcome::ok);
      // == inside EXPECT_TRUE keeps a failure message from printing both long texts.
      EXPECT_TRUE(out.substr(std::strlen(before)) == whole) << "literals differ";
      // A successful write must leave the chunks released.
      EXPECT_TRUE(value.used_up()) << "chunks kept after writing";
    }
  }
}

// Each value is bad only in its last bytes, past the first chunk. The result must still be
// not_convertible with out unchanged, and the value must keep every byte and stay unused.
TEST(ChunkedLiteral, InvalidDataIsRefusedAndLeavesTheValue) {
  const std::size_t size = chunked_bytes::chunk_size + 10;
  struct case_t {
    const char* what;
    SQLSMALLINT type;
    std::string value;
  };
  std::string lone_surrogate(size, 'a');
  lone_surrogate[size - 1] = '\xd8';  // a high surrogate in the last unit, nothing after it
  const case_t cases[] = {
      {"invalid UTF-8", SQL_C_CHAR, repeated("abc", size) + "\xc3("},
      {"a cut character at the end", SQL_C_CHAR, repeated("abc", size) + "\xe2\x82"},
      {"a NUL byte", SQL_C_CHAR, repeated("abc", size) + std::string(1, '\0')},
      {"a lone surrogate", SQL_C_WCHAR, lone_surrogate},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // Pieces of 100000 bytes, so the bad tail arrives in the last append.
    chunked_bytes value = in_pieces(c.value, 100000);
    std::string out = before;
    EXPECT_EQ(append_chunked_literal(c.type, value, {}, out, 0), render_outcome::not_convertible);
    EXPECT_EQ(out, before);
    EXPECT_EQ(value.size(), c.value.size()) << "the value was used up by a failure";
    EXPECT_FALSE(value.used_up());
  }
}

// Pieces of any size make the same bytes, and a short value stays in one string.
TEST(ChunkedBytes, HoldsThePiecesInOrder) {
  // Pieces of 1 MiB, 70000 and 3 bytes all give the same four chunks and the same joined bytes. A
  // five-byte value added in pieces of two stays in one chunk.
  const std::string value = repeated("0123456789abcdefg", 3 * chunked_bytes::chunk_size + 5);
  for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{70000}, std::size_t{3}}) {
    const chunked_bytes c = in_pieces(value, piece);
    EXPECT_EQ(c.size(), value.size());
    EXPECT_EQ(c.chunk_count(), 4u);
    EXPECT_TRUE(c.joined() == value) << "piece " << piece;
  }
  const chunked_bytes small = in_pieces("short", 2);
  EXPECT_EQ(small.chunk_count(), 1u);
  EXPECT_EQ(small.joined(), "short");
}
