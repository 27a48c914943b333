// Every server type read into every C type it converts to, through the driver manager: the
// bytes delivered, the indicator, the return code and the SQLSTATE, for values, NULLs and the
// failures (truncation, out of range, not a literal, conversion not allowed, no indicator).
// Also text and bytes read in pieces, bound columns, the table names SQLColAttribute reports
// and the private session that describes prepared statements.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "odbc_fixture.h"

namespace {

// Builds expected byte images with helpers that copy a C value or ODBC struct into a string, and
// lists cases as tables of conversion_case, pieces_case and table_case values that the TypeMatrix
// tests walk in order. Each case runs one SELECT on the fixture's statement handle and reads
// column 1 into a vector padded past its declared length with guard bytes. It then compares the
// leading bytes, the indicator, the return code and the first SQLSTATE. expect_buffer is the
// shared check that nothing past the expected bytes changed, so every expected string must be
// exact, terminator included. The statement is closed after each case, and unbound where columns
// were bound, before the next case reuses it; SetUp connects, allocates that statement and fixes
// the session time zone the timestamp cases rely on.
constexpr unsigned char guard = 0xA5;

// --- the bytes a result must have -----------------------------------------------------------

template <class T>
std::string bytes_of(const T& v) {
  // Copies the object representation of v, sizeof v bytes in host byte order, so an expected value
  // matches what the driver stores in a C buffer of type T.
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Expected SQL_C_CHAR contents are the text plus its one-byte terminator: text("12") is three
// bytes, while the indicator stays 2.
std::string text(std::string_view s) { return std::string(s) + '\0'; }

// Expected SQL_C_WCHAR contents are each UTF-16 code unit as one SQLWCHAR, then a zero SQLWCHAR;
// the indicators the cases give, such as 4 for "42", assume two-byte units.
std::string wtext(std::u16string_view s) {
  std::string out;
  // Surrogates are copied unit by unit, so a case can expect a lone high surrogate when a piece is
  // cut between the halves of a pair.
  for (const char16_t c : s) out += bytes_of(static_cast<SQLWCHAR>(c));
  return out + bytes_of(SQLWCHAR{0});
}

// Fixed-width wrappers let each case name the exact C width it expects, e.g. u8(200) for
// SQL_C_UTINYINT is a single byte.
std::string i8(std::int8_t v) { return bytes_of(v); }
std::string u8(std::uint8_t v) { return bytes_of(v); }
std::string i16(std::int16_t v) { return bytes_of(v); }
std::string u16(std::uint16_t v) { return bytes_of(v); }
std::string i32(std::int32_t v) { return bytes_of(v); }
std::string u32(std::uint32_t v) { return bytes_of(v); }
std::string i64(std::int64_t v) { return bytes_of(v); }
std::string u64(std::uint64_t v) { return bytes_of(v); }
std::string f32(float v) { return bytes_of(v); }
std::string f64(double v) { return bytes_of(v); }

// Builds SQL_NUMERIC_STRUCT bytes. As in ODBC, sign is 1 for positive and 0 for negative, and
// magnitude is the unscaled integer, so 12.345 with scale 3 is 12345.
std::string numeric(int precision, int scale, int sign, std::uint64_t magnitude) {
  SQL_NUMERIC_STRUCT n{};
  n.precision = static_cast<SQLCHAR>(precision);
  n.scale = static_cast<SQLSCHAR>(scale);
  n.sign = static_cast<SQLCHAR>(sign);
  // val is little-endian: 12345 is 0x3039, giving val[0]=0x39, val[1]=0x30 and zeros above. Only
  // the low 8 of the 16 bytes are filled; the rest stay zero from the value-initialization.
  for (int i = 0; i < 8; ++i) n.val[i] = static_cast<SQLCHAR>(magnitude >> (8 * i));
  return bytes_of(n);
}

// Expected SQL_DATE_STRUCT bytes, with fields in the struct's year, month, day order.
std::string date(int y, int m, int d) {
  SQL_DATE_STRUCT v{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m),
                    static_cast<SQLUSMALLINT>(d)};
  return bytes_of(v);
}

// Expected SQL_TIME_STRUCT bytes; there is no fraction field, so fractional seconds can only be
// dropped.
std::string time_of_day(int h, int m, int s) {
  SQL_TIME_STRUCT v{static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(m),
                    static_cast<SQLUSMALLINT>(s)};
  return bytes_of(v);
}

// Expected SQL_TIMESTAMP_STRUCT bytes. fraction is in nanoseconds, so .5 seconds is 500000000 and
// .123456 becomes 123456000.
std::string timestamp(int y, int mo, int d, int h, int mi, int s, SQLUINTEGER ns) {
  SQL_TIMESTAMP_STRUCT v{};
  v.year = static_cast<SQLSMALLINT>(y);
  v.month = static_cast<SQLUSMALLINT>(mo);
  v.day = static_cast<SQLUSMALLINT>(d);
  v.hour = static_cast<SQLUSMALLINT>(h);
  v.minute = static_cast<SQLUSMALLINT>(mi);
  v.second = static_cast<SQLUSMALLINT>(s);
  v.fraction = ns;
  return bytes_of(v);
}

// Expected SQLGUID bytes: Data1 to Data3 are native integers and Data4 holds the last eight bytes
// in order.
std::string guid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3,
                 std::array<std::uint8_t, 8> d4) {
  SQLGUID g{};
  g.Data1 = d1;
  g.Data2 = d2;
  g.Data3 = d3;
  std::memcpy(g.Data4, d4.data(), d4.size());
  return bytes_of(g);
}

// --- the cases ------------------------------------------------------------------------------

// One value read once with SQLGetData (or bound and fetched).
struct conversion_case {
  std::string expr;  // selected alone: "SELECT <expr>"
  // C type passed as TargetType to SQLGetData or SQLBindCol.
  SQLSMALLINT c_type;
  // Exact return code expected; when it is SQL_SUCCESS, no SQLSTATE is checked.
  SQLRETURN rc;
  std::string state;  // the first SQLSTATE when rc is not SQL_SUCCESS
  std::string want;   // the buffer's first bytes; nothing may be written past them
  SQLLEN indicator;   // the indicator afterwards (untouched on SQL_ERROR)
  // Passed as BufferLength; the tests allocate 16 guard bytes beyond it.
  SQLLEN buffer = 64;  // the buffer length handed over
  // When false, a null indicator pointer is passed, which is what makes a NULL value fail with
  // 22002.
  bool with_indicator = true;
};

// Case that must succeed with no diagnostic and the default 64-byte buffer.
conversion_case ok(std::string expr, SQLSMALLINT type, std::string want, SQLLEN ind) {
  return {std::move(expr), type, SQL_SUCCESS, "", std::move(want), ind};
}
// Case returning SQL_SUCCESS_WITH_INFO. For truncation a smaller buffer is given: the indicator
// then holds the full length and want holds only what fit.
conversion_case info(std::string expr, SQLSMALLINT type, std::string state, std::string want,
                     SQLLEN ind, SQLLEN buffer = 64) {
  return {std::move(expr), type, SQL_SUCCESS_WITH_INFO, std::move(state), std::move(want), ind,
          buffer};
}
// Case that must fail. want and indicator are placeholders, because on SQL_ERROR the tests check
// that no byte and no indicator were written.
conversion_case error(std::string expr, SQLSMALLINT type, std::string state) {
  return {std::move(expr), type, SQL_ERROR, std::move(state), "", 0};
}
// NULL read: no byte is written to the buffer and the indicator becomes SQL_NULL_DATA.
conversion_case null_of(std::string expr, SQLSMALLINT type) {
  return {std::move(expr), type, SQL_SUCCESS, "", "", SQL_NULL_DATA};
}

constexpr const char* uuid_text = "'12345678-9abc-def0-1234-56789abcdef0'";
// The text's first three groups map to Data1, Data2 and Data3, and the last two groups together
// fill Data4. The braced upper-case text case expects these same bytes.
const std::string uuid_bytes =
    guid(0x12345678, 0x9abc, 0xdef0, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0});
constexpr double inf = std::numeric_limits<double>::infinity();

// Grouped by server type, with codes as ODBC defines them: 07006 for a pair with no conversion,
// 22003 out of range, 22018 text that is not a literal of the target, 22007 an invalid datetime,
// 01S07 fractional truncation, 01004 string truncation.
std::vector<conversion_case> get_data_cases() {
  const std::string uuid = std::string(uuid_text) + "::uuid";
  // The backslash is doubled only in the C++ source, so the server sees the hex form of two bytes,
  // 0x0a and 0x1b.
  const std::string bytea = "'\\x0a1b'::bytea";
  // Truncation arithmetic: 'abcdef' into a 4-byte char buffer keeps 3 characters and a terminator,
  // with indicator 6. Six wide bytes keep 2 units and a terminator, with indicator 12. One wide
  // byte fits not even a terminator, so nothing is written. The wide uuid case gives 74 bytes, 36
  // units plus terminator, which fits exactly and so succeeds with indicator 72.
  return {
      // bool (read as 1 and 0)
      ok("true", SQL_C_CHAR, text("1"), 1),
      ok("false", SQL_C_WCHAR, wtext(u"0"), 2),
      ok("true", SQL_C_SLONG, i32(1), 4),
      ok("false", SQL_C_BIT, u8(0), 1),
      ok("true", SQL_C_DOUBLE, f64(1), 8),
      error("true", SQL_C_TYPE_DATE, "07006"),
      // int2
      ok("(-32768)::int2", SQL_C_SSHORT, i16(-32768), 2),
      ok("200::int2", SQL_C_UTINYINT, u8(200), 1),
      ok("12::int2", SQL_C_CHAR, text("12"), 2),
      error("(-1)::int2", SQL_C_USHORT, "22003"),
      error("200::int2", SQL_C_STINYINT, "22003"),
      // int4
      ok("2147483647", SQL_C_SLONG, i32(2147483647), 4),
      ok("(-7)::int4", SQL_C_SBIGINT, i64(-7), 8),
      ok("(-7)::int4", SQL_C_STINYINT, i8(-7), 1),
      ok("65535", SQL_C_USHORT, u16(65535), 2),
      ok("42", SQL_C_NUMERIC, numeric(2, 0, 1, 42), 19),
      ok("42", SQL_C_FLOAT, f32(42), 4),
      ok("42", SQL_C_WCHAR, wtext(u"42"), 4),
      ok("42", SQL_C_BINARY, "42", 2),
      error("(-1)::int4", SQL_C_ULONG, "22003"),
      error("(-1)::int4", SQL_C_UTINYINT, "22003"),
      error("42", SQL_C_GUID, "07006"),
      error("42", SQL_C_TYPE_TIMESTAMP, "07006"),
      // int8
      ok("5000000000::int8", SQL_C_SBIGINT, i64(5000000000), 8),
      ok("5000000000::int8", SQL_C_DEFAULT, i64(5000000000), 8),
      ok("9223372036854775807::int8", SQL_C_UBIGINT, u64(9223372036854775807u), 8),
      ok("(-9223372036854775808)::int8", SQL_C_SBIGINT, i64(INT64_MIN), 8),
      ok("5000000000::int8", SQL_C_DOUBLE, f64(5e9), 8),
      ok("5000000000::int8", SQL_C_CHAR, text("5000000000"), 10),
      ok("1::int8", SQL_C_BIT, u8(1), 1),
      error("5000000000::int8", SQL_C_SLONG, "22003"),
      error("(-1)::int8", SQL_C_UBIGINT, "22003"),
      // numeric
      ok("12.345::numeric", SQL_C_NUMERIC, numeric(5, 3, 1, 12345), 19),
      ok("(-0.001)::numeric", SQL_C_NUMERIC, numeric(3, 3, 0, 1), 19),
      ok("12.345::numeric", SQL_C_DOUBLE, f64(12.345), 8),
      ok("12.345::numeric", SQL_C_CHAR, text("12.345"), 6),
      info("12.5::numeric", SQL_C_SLONG, "01S07", i32(12), 4),
      info("0.5::numeric", SQL_C_BIT, "01S07", u8(0), 1),
      error("1e40::numeric", SQL_C_NUMERIC, "22003"),
      error("1e20::numeric", SQL_C_SBIGINT, "22003"),
      error("'NaN'::numeric", SQL_C_SLONG, "22018"),
      // float4
      ok("1.5::float4", SQL_C_FLOAT, f32(1.5f), 4),
      ok("'Infinity'::float4", SQL_C_FLOAT, f32(std::numeric_limits<float>::infinity()), 4),
      ok("1.5::float4", SQL_C_CHAR, text("1.5"), 3),
      ok("1.5::float4", SQL_C_NUMERIC, numeric(2, 1, 1, 15), 19),
      info("3.75::float4", SQL_C_SLONG, "01S07", i32(3), 4),
      // float8 (large and small values come with an exponent)
      ok("'NaN'::float8", SQL_C_DOUBLE, f64(std::numeric_limits<double>::quiet_NaN()), 8),
      ok("'-Infinity'::float8", SQL_C_DOUBLE, f64(-inf), 8),
      ok("1e300::float8", SQL_C_DOUBLE, f64(1e300), 8),
      ok("2.5e-3::float8", SQL_C_DOUBLE, f64(0.0025), 8),
      ok("1.5e15::float8", SQL_C_SBIGINT, i64(1500000000000000), 8),
      info("1e-20::float8", SQL_C_SLONG, "01S07", i32(0), 4),
      error("1e300::float8", SQL_C_FLOAT, "22003"),
      error("1e300::float8", SQL_C_SLONG, "22003"),
      error("'Infinity'::float8", SQL_C_SLONG, "22003"),
      // text
      ok("'42'::text", SQL_C_SLONG, i32(42), 4),
      ok("' 42 '::text", SQL_C_USHORT, u16(42), 2),
      ok("'1e3'::text", SQL_C_DOUBLE, f64(1000), 8),
      ok("'2024-01-02'::text", SQL_C_TYPE_DATE, date(2024, 1, 2), 6),
      ok("'2024-01-02T03:04:05.5'::text", SQL_C_TYPE_TIMESTAMP,
         timestamp(2024, 1, 2, 3, 4, 5, 500000000), 16),
      ok("U&'h\\00E9llo'", SQL_C_CHAR, text("h\xC3\xA9llo"), 6),
      ok("U&'h\\00E9llo'", SQL_C_WCHAR, wtext(u"h\u00E9llo"), 10),
      ok("'{12345678-9ABC-DEF0-1234-56789ABCDEF0}'::text", SQL_C_GUID, uuid_bytes, 16),
      info("'abcdef'::text", SQL_C_CHAR, "01004", text("abc"), 6, 4),
      info("'abcdef'::text", SQL_C_WCHAR, "01004", wtext(u"ab"), 12, 6),
      info("'abcdef'::text", SQL_C_WCHAR, "01004", "", 12, 1),
      // the piece ends between the halves of the pair
      info("U&'\\+01F600x'", SQL_C_WCHAR, "01004", wtext(u"\xD83D"), 6, 4),
      info("'abcdef'::text", SQL_C_BINARY, "01004", "abcd", 6, 4),
      error("'4x2'::text", SQL_C_SLONG, "22018"),
      error("'abc'::text", SQL_C_DOUBLE, "22018"),
      error("'2024-2-3'::text", SQL_C_TYPE_DATE, "22018"),
      error("'not a date'::text", SQL_C_TYPE_TIMESTAMP, "22018"),
      error("'12:34'::text", SQL_C_TYPE_DATE, "22018"),
      error("'2024-02-30'::text", SQL_C_TYPE_DATE, "22007"),
      error("'25:00:00'::text", SQL_C_TYPE_TIME, "22007"),
      error("'12345678-9abc'::text", SQL_C_GUID, "22018"),
      // varchar and bpchar
      ok("'xyz'::varchar(10)", SQL_C_CHAR, text("xyz"), 3),
      ok("'123'::varchar", SQL_C_SSHORT, i16(123), 2),
      info("'12:34:56.5'::varchar", SQL_C_TYPE_TIME, "01S07", time_of_day(12, 34, 56), 6),
      ok("'ab'::char(4)", SQL_C_CHAR, text("ab"), 2),  // trailing blanks are trimmed
      ok("'7'::char(3)", SQL_C_SLONG, i32(7), 4),
      // bytea: decoded for binary targets, its hex digits for character targets
      ok(bytea, SQL_C_BINARY, "\x0a\x1b", 2),
      ok(bytea, SQL_C_CHAR, text("0a1b"), 4),
      info(bytea, SQL_C_BINARY, "01004", "\x0a", 2, 1),
      error(bytea, SQL_C_SLONG, "07006"),
      // date
      ok("'2024-02-29'::date", SQL_C_TYPE_DATE, date(2024, 2, 29), 6),
      ok("'2024-02-29'::date", SQL_C_TYPE_TIMESTAMP, timestamp(2024, 2, 29, 0, 0, 0, 0), 16),
      ok("'2024-02-29'::date", SQL_C_CHAR, text("2024-02-29"), 10),
      error("'2024-02-29'::date", SQL_C_TYPE_TIME, "07006"),
      error("'2024-02-29'::date", SQL_C_SLONG, "07006"),
      error("'infinity'::date", SQL_C_TYPE_DATE, "22007"),
      // time
      ok("'12:34:56'::time", SQL_C_TYPE_TIME, time_of_day(12, 34, 56), 6),
      ok("'12:34:56'::time", SQL_C_CHAR, text("12:34:56"), 8),
      info("'12:34:56.5'::time", SQL_C_TYPE_TIME, "01S07", time_of_day(12, 34, 56), 6),
      error("'12:34:56'::time", SQL_C_TYPE_DATE, "07006"),
      // timestamp
      ok("'2024-03-05 10:11:12.5'::timestamp", SQL_C_TYPE_TIMESTAMP,
         timestamp(2024, 3, 5, 10, 11, 12, 500000000), 16),
      ok("'2024-03-05 10:11:12.123456'::timestamp", SQL_C_TYPE_TIMESTAMP,
         timestamp(2024, 3, 5, 10, 11, 12, 123456000), 16),
      ok("'2024-03-05 10:11:12'::timestamp", SQL_C_TYPE_TIME, time_of_day(10, 11, 12), 6),
      ok("'2024-03-05 10:11:12'::timestamp", SQL_C_CHAR, text("2024-03-05 10:11:12"), 19),
      info("'2024-03-05 10:11:12'::timestamp", SQL_C_TYPE_DATE, "01S07", date(2024, 3, 5), 6),
      // timestamptz (the session's time zone is UTC)
      ok("'2024-03-05 10:11:12.25+00'::timestamptz", SQL_C_TYPE_TIMESTAMP,
         timestamp(2024, 3, 5, 10, 11, 12, 250000000), 16),
      ok("'2024-03-05 10:11:12.25+00'::timestamptz", SQL_C_CHAR,
         text("2024-03-05 10:11:12.25+00"), 25),
      info("'2024-03-05 10:11:12+00'::timestamptz", SQL_C_TYPE_DATE, "01S07", date(2024, 3, 5),
           6),
      // interval
      ok("'1 day 02:03:04'::interval", SQL_C_CHAR, text("1 day 02:03:04"), 14),
      error("'1 day 02:03:04'::interval", SQL_C_SLONG, "22018"),
      error("'1 day 02:03:04'::interval", SQL_C_TYPE_TIME, "22018"),
      // uuid
      ok(uuid, SQL_C_GUID, uuid_bytes, 16),
      ok(uuid, SQL_C_CHAR, text("12345678-9abc-def0-1234-56789abcdef0"), 36),
      {uuid, SQL_C_WCHAR, SQL_SUCCESS, "", wtext(u"12345678-9abc-def0-1234-56789abcdef0"), 72, 74},
      error(uuid, SQL_C_SLONG, "22018"),
      // json
      ok("'{\"a\": [1, 2]}'::json", SQL_C_CHAR, text("{\"a\": [1, 2]}"), 13),
      ok("'{\"a\": [1, 2]}'::json", SQL_C_WCHAR, wtext(u"{\"a\": [1, 2]}"), 26),
      ok("'42'::json", SQL_C_SLONG, i32(42), 4),
      // money (the fixture's lc_monetary is C)
      ok("12.34::money", SQL_C_CHAR, text("$12.34"), 6),
      error("12.34::money", SQL_C_SLONG, "22018"),
      // oid
      ok("4000000000::oid", SQL_C_ULONG, u32(4000000000u), 4),
      ok("4000000000::oid", SQL_C_CHAR, text("4000000000"), 10),
      error("4000000000::oid", SQL_C_SLONG, "22003"),
      // int4[]
      ok("ARRAY[1,2,3]::int4[]", SQL_C_CHAR, text("{1,2,3}"), 7),
      ok("ARRAY[1,2,3]::int4[]", SQL_C_WCHAR, wtext(u"{1,2,3}"), 14),
      ok("ARRAY[1,2,3]::int4[]", SQL_C_BINARY, "{1,2,3}", 7),
      error("ARRAY[1,2,3]::int4[]", SQL_C_SLONG, "22018"),
      // NULL converts to every target; without an indicator it cannot be reported
      null_of("NULL::int4", SQL_C_SLONG),
      null_of("NULL::text", SQL_C_CHAR),
      null_of("NULL::bytea", SQL_C_BINARY),
      null_of("NULL::int4", SQL_C_TYPE_DATE),
      null_of("NULL::uuid", SQL_C_GUID),
      {"NULL::int4", SQL_C_SLONG, SQL_ERROR, "22002", "", 0, 64, false},
      {"NULL::text", SQL_C_WCHAR, SQL_ERROR, "22002", "", 0, 64, false},
  };
}

// A value read in several SQLGetData calls.
struct piece {
  std::string want;  // the bytes of this piece, terminator included
  // Bytes still remaining before this call, not the piece length: 10, 6, 2 for ten characters read
  // four at a time.
  SQLLEN indicator;
  // SQL_SUCCESS_WITH_INFO, checked for 01004, while more remains; SQL_SUCCESS on the last piece.
  SQLRETURN rc;
};
struct pieces_case {
  std::string expr;
  SQLSMALLINT c_type;
  // BufferLength for every call; for character targets it includes room for one terminator.
  SQLLEN buffer;
  std::vector<piece> pieces;  // SQL_NO_DATA follows the last
};

std::vector<pieces_case> pieces_cases() {
  constexpr SQLRETURN more = SQL_SUCCESS_WITH_INFO;
  // Binary targets get no terminator, so buffer 2 carries two bytes a call and the indicators 5,
  // 3, 1 count what remains. In the wide case, buffer 6 holds two units and a terminator.
  return {
      {"'abcdefghij'::text",
       SQL_C_CHAR,
       5,
       {{text("abcd"), 10, more}, {text("efgh"), 6, more}, {text("ij"), 2, SQL_SUCCESS}}},
      // a, e-acute, euro sign, emoji: 1 + 2 + 3 + 4 bytes; every cut piece fills its buffer,
      // whatever character it ends in
      {"U&'a\\00E9\\20AC\\+01F600'",
       SQL_C_CHAR,
       5,
       {{text("a\xC3\xA9\xE2"), 10, more},
        {text("\x82\xAC\xF0\x9F"), 6, more},
        {text("\x98\x80"), 2, SQL_SUCCESS}}},
      // the emoji is a surrogate pair: the first piece ends between its halves
      {"U&'a\\+01F600bc'",
       SQL_C_WCHAR,
       6,
       {{wtext(u"a\xD83D"), 10, more}, {wtext(u"\xDE00" u"b"), 6, more}, {wtext(u"c"), 2, SQL_SUCCESS}}},
      {"'\\x0001020304'::bytea",
       SQL_C_BINARY,
       2,
       {{std::string("\x00\x01", 2), 5, more},
        {std::string("\x02\x03", 2), 3, more},
        {std::string("\x04", 1), 1, SQL_SUCCESS}}},
  };
}

// A single-table select names its table (and schema) in SQLColAttribute; nothing else does.
struct table_case {
  // Statement text, executed on one handle and prepared on another.
  std::string sql;
  // Expected SQL_DESC_TABLE_NAME, which is also expected for SQL_DESC_BASE_TABLE_NAME, and
  // SQL_DESC_SCHEMA_NAME; empty means the attribute must come back empty.
  std::string table, schema;
};

// A schema is reported only when the query spells it, and an unquoted upper-case name comes back
// folded to lower case. Joins, subqueries, set operations and a function in FROM report no table,
// while GROUP BY over one table still does.
std::vector<table_case> table_cases() {
  return {
      {"SELECT a, b FROM corrimar_matrix_t", "corrimar_matrix_t", ""},
      {"SELECT 1 AS a, 2 AS b", "", ""},
      {"select a, b from public.CORRIMAR_MATRIX_T where a > 0 order by a", "corrimar_matrix_t",
       "public"},
      {"SELECT t.a, t.b FROM \"public\".\"corrimar_matrix_t\" AS t LIMIT 1", "corrimar_matrix_t",
       "public"},
      {"SELECT x.a, y.b FROM corrimar_matrix_t x, corrimar_matrix_t y", "", ""},
      {"SELECT x.a, y.b FROM corrimar_matrix_t x JOIN corrimar_matrix_t y ON true", "", ""},
      {"SELECT a, b FROM (SELECT a, b FROM corrimar_matrix_t) s", "", ""},
      {"SELECT (SELECT max(a) FROM corrimar_matrix_t) AS a, 1 AS b", "", ""},
      {"SELECT a, b FROM corrimar_matrix_t UNION SELECT a, b FROM corrimar_matrix_t", "", ""},
      {"SELECT a, a AS b FROM generate_series(1, 2) a", "", ""},
      {"SELECT a, b FROM corrimar_matrix_t GROUP BY a, b", "corrimar_matrix_t", ""},
  };
}

// Fixture holding one statement handle on the connection inherited from odbc_test.
class TypeMatrix : public odbc_test {
 protected:
  void SetUp() override {
    odbc_test::SetUp();
    // When the base setup skipped the test, no connection is attempted.
    if (IsSkipped()) return;
    ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust())), SQL_SUCCESS)
        << dbc_diags();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    // Fixes the session zone, so timestamptz values print and convert with +00 as the cases
    // expect.
    run("SET TIME ZONE 'UTC'");
  }
  // A null handle means the fixture's own statement; the prepare tests pass their other handles.
  std::string diags(SQLHSTMT s = SQL_NULL_HANDLE) {
    return diag_summary(SQL_HANDLE_STMT, s != SQL_NULL_HANDLE ? s : stmt);
  }
  // SQLSTATE of the first diagnostic record, or empty if there is none, so a return that brings no
  // record shows as a mismatch against the expected state.
  std::string first_state() {
    const auto d = all_diags(SQL_HANDLE_STMT, stmt);
    return d.empty() ? "" : d[0].sqlstate;
  }
  SQLRETURN exec(const std::string& sql, SQLHSTMT s = SQL_NULL_HANDLE) {
    // The const_cast only satisfies the non-const SQLCHAR* parameter; SQL_NTS makes the driver
    // read up to the terminator.
    return SQLExecDirect(s != SQL_NULL_HANDLE ? s : stmt,
                         reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  }
  // Runs setup SQL whose result is not read. Closing the cursor lets the handle be reused at once.
  // A failed ASSERT returns from run only, so the caller keeps going.
  void run(const std::string& sql) {
    ASSERT_TRUE(SQL_SUCCEEDED(exec(sql))) << sql << ": " << diags();
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  // Checks a guarded buffer of `length` bytes: it starts with `want` and nothing after was
  // touched (`want` empty: nothing at all was written).
  static void expect_buffer(const std::vector<unsigned char>& buf, const std::string& want) {
    // A want longer than the buffer would be read past its end, so that case stops the check
    // first.
    ASSERT_LE(want.size(), buf.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data()), want.size()), want);
    // Every byte after want is compared with guard. Since buf is buffer + 16 long, this covers
    // both the unused tail of the declared length and the extra bytes.
    for (std::size_t i = want.size(); i < buf.size(); ++i)
      ASSERT_EQ(buf[i], guard) << "byte " << i << " was written";
  }

  // Allocated in SetUp; the last test frees and replaces it.
  SQLHSTMT stmt = SQL_NULL_HANDLE;
};

TEST_F(TypeMatrix, GetDataConvertsEveryTypeToEveryTarget) {
  for (const auto& c : get_data_cases()) {
    SCOPED_TRACE("SELECT " + c.expr + " as C type " + std::to_string(c.c_type));
    ASSERT_EQ(exec("SELECT " + c.expr), SQL_SUCCESS) << diags();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
    // the guard bytes after the buffer show any write past its length
    std::vector<unsigned char> buf(static_cast<std::size_t>(c.buffer) + 16, guard);
    // -99 matches no indicator these cases expect, so finding it unchanged proves the driver did
    // not write it.
    SQLLEN ind = -99;
    const SQLRETURN rc = SQLGetData(stmt, 1, c.c_type, buf.data(), c.buffer,
                                    c.with_indicator ? &ind : nullptr);
    EXPECT_EQ(rc, c.rc) << diags();
    // Non-success returns must carry the expected SQLSTATE as their first record.
    if (c.rc != SQL_SUCCESS) {
      EXPECT_EQ(first_state(), c.state) << diags();
    }
    // On error neither the buffer nor the indicator may be touched.
    if (c.rc == SQL_ERROR) {
      expect_buffer(buf, "");
      EXPECT_EQ(ind, -99);
    } else {
      expect_buffer(buf, c.want);
      EXPECT_EQ(ind, c.indicator);
    }
    // Closing the cursor lets the next case execute on the same handle.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  }
}

// Each case fetches once, then calls SQLGetData repeatedly on one column, each call continuing
// where the previous one stopped.
TEST_F(TypeMatrix, GetDataReadsTextAndBytesInPieces) {
  for (const auto& c : pieces_cases()) {
    SCOPED_TRACE("SELECT " + c.expr + " as C type " + std::to_string(c.c_type));
    ASSERT_EQ(exec("SELECT " + c.expr), SQL_SUCCESS) << diags();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      SCOPED_TRACE("piece " + std::to_string(i));
      // A fresh guarded buffer for each call, so each piece is compared on its own.
      std::vector<unsigned char> buf(static_cast<std::size_t>(c.buffer) + 16, guard);
      SQLLEN ind = -99;
      EXPECT_EQ(SQLGetData(stmt, 1, c.c_type, buf.data(), c.buffer, &ind), c.pieces[i].rc)
          << diags();
      if (c.pieces[i].rc == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(first_state(), "01004");
      }
      expect_buffer(buf, c.pieces[i].want);
      EXPECT_EQ(ind, c.pieces[i].indicator);
    }
    // Once the last piece is read the column is exhausted, and one more call must return
    // SQL_NO_DATA.
    unsigned char after[8];
    SQLLEN ind = -99;
    EXPECT_EQ(SQLGetData(stmt, 1, c.c_type, after, sizeof after, &ind), SQL_NO_DATA);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  }
}

// Same conversions, bound before the fetch, so the driver converts during SQLFetch and reports the
// result through the fetch's return code.
TEST_F(TypeMatrix, BoundColumnsConvertOnFetch) {
  const std::vector<conversion_case> cases = {
      ok("42", SQL_C_SLONG, i32(42), 4),
      ok("5000000000::int8", SQL_C_SBIGINT, i64(5000000000), 8),
      ok("'2024-02-29 01:02:03.5'::timestamp", SQL_C_TYPE_TIMESTAMP,
         timestamp(2024, 2, 29, 1, 2, 3, 500000000), 16),
      ok(std::string(uuid_text) + "::uuid", SQL_C_GUID, uuid_bytes, 16),
      ok("1.5::float8", SQL_C_NUMERIC, numeric(2, 1, 1, 15), 19),
      null_of("NULL::int4", SQL_C_SLONG),
      info("'abcdef'::text", SQL_C_CHAR, "01004", text("abc"), 6, 4),
      info("U&'h\\00E9llo'", SQL_C_WCHAR, "01004", wtext(u"h\u00E9"), 10, 6),
      info("12.5::numeric", SQL_C_SLONG, "01S07", i32(12), 4),
      error("5000000000::int8", SQL_C_SLONG, "22003"),
      error("'2024-13-01'::text", SQL_C_TYPE_DATE, "22007"),
      error("'x'::text", SQL_C_TYPE_DATE, "22018"),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("SELECT " + c.expr + " bound as C type " + std::to_string(c.c_type));
    // buf and ind must outlive the fetch, because the binding holds their addresses.
    std::vector<unsigned char> buf(static_cast<std::size_t>(c.buffer) + 16, guard);
    SQLLEN ind = -99;
    ASSERT_EQ(exec("SELECT " + c.expr), SQL_SUCCESS) << diags();
    ASSERT_EQ(SQLBindCol(stmt, 1, c.c_type, buf.data(), c.buffer, &ind), SQL_SUCCESS) << diags();
    EXPECT_EQ(SQLFetch(stmt), c.rc) << diags();
    if (c.rc != SQL_SUCCESS) {
      EXPECT_EQ(first_state(), c.state) << diags();
    }
    // On error only the return code and state are checked here; the buffer is not examined, unlike
    // in the SQLGetData test.
    if (c.rc != SQL_ERROR) {
      expect_buffer(buf, c.want);
      EXPECT_EQ(ind, c.indicator);
    }
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    // The binding points into buf, which is destroyed at the end of this pass, so it is dropped
    // before the next case executes on the handle.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
  }
}

// True for the narrow and wide character SQL types, whose size attributes must cover the full
// length of the value's text.
bool is_character(SQLSMALLINT type) {
  return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_WCHAR ||
         type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

// The digits a number's precision counts: those of "-0.00999" are 00999.
SQLLEN significant_digits(const std::string& number) {
  const std::size_t point = number.find('.');
  const std::string whole = number.substr(0, point);
  // The sign and leading zeros are skipped: in "-12345678" the first nonzero digit is at index 1,
  // giving 8 integer digits.
  const std::size_t first = whole.find_first_of("123456789");
  const SQLLEN integer_digits = first == std::string::npos ? 0 : static_cast<SQLLEN>(whole.size() - first);
  // Every digit after the point counts, zeros included: "-12345678.90" gives 8 + 2 = 10,
  // "-0.00999" gives 0 + 5, "-99000" gives 5 and an empty string gives 0.
  return integer_digits +
         (point == std::string::npos ? 0 : static_cast<SQLLEN>(number.size() - point - 1));
}

// Clients size their buffers from the description (PHP binds display size + 1 bytes, Perl
// DBI column size + 1): every description holds the value, and no size is 0. Long columns are
// read with SQLGetData in pieces instead.
TEST_F(TypeMatrix, BuffersSizedFromTheDescriptionHoldTheValue) {
  // DROP IF EXISTS lets the test start over a table left behind by an interrupted run.
  run("DROP TABLE IF EXISTS corrimar_matrix_sizes");
  // Unconstrained numeric, a typmod numeric, a scale above the precision and a negative scale,
  // each of which must still be sized to hold its stored value.
  run("CREATE TABLE corrimar_matrix_sizes (plain numeric, tight numeric(10,2), "
      "fine numeric(3,5), coarse numeric(2,-3))");
  // The plain value has 32 integer and 6 fraction digits: its text is 40 characters, and
  // significant_digits gives 38.
  run("INSERT INTO corrimar_matrix_sizes VALUES "
      "(-12345678901234567890123456789012.123456, -12345678.90, -0.00999, -99000)");
  struct size_case {
    std::string expr;  // selected as "SELECT <expr>"
    // Exact text the driver must deliver for SQL_C_CHAR.
    std::string value;
  };
  // Computed numerics with no declared precision, the table's columns, fixed-width and
  // server-specific types, and 300-character strings that may be described as long columns.
  const std::vector<size_case> cases = {
      {"avg(g) FROM generate_series(1, 10) g", "5.5000000000000000"},
      {"sum(g::numeric) FROM generate_series(1, 10) g", "55"},
      {"10.0 / 3", "3.3333333333333333"},
      {"plain FROM corrimar_matrix_sizes", "-12345678901234567890123456789012.123456"},
      {"tight FROM corrimar_matrix_sizes", "-12345678.90"},
      {"fine FROM corrimar_matrix_sizes", "-0.00999"},
      {"coarse FROM corrimar_matrix_sizes", "-99000"},
      {"(-32768)::int2", "-32768"},
      {"pg_sleep(0)", ""},
      {"'1 year 2 mons 3 days 04:05:06.789'::interval", "1 year 2 mons 3 days 04:05:06.789"},
      {"'2024-02-29 01:02:03.123456+00'::timestamptz", "2024-02-29 01:02:03.123456+00"},
      {"'(12345,6)'::tid", "(12345,6)"},
      {"'08:00:2b:01:02:03'::macaddr", "08:00:2b:01:02:03"},
      {"'(1.5,-2.25)'::point", "(1.5,-2.25)"},
      {"'pg_catalog.pg_class'::regclass", "pg_class"},
      {"'x'::char", "x"},
      {"repeat('b', 300)::bpchar", std::string(300, 'b')},
      {"'abc'::bpchar(5)", "abc"},
      {"repeat('v', 300)::varchar", std::string(300, 'v')},
      {"repeat('t', 300)", std::string(300, 't')},
      {"ARRAY[1, 2, 3]", "{1,2,3}"},
      {"ARRAY['a', 'b']", "{a,b}"},
      {"'{\"a\": [1, 2]}'::json", "{\"a\": [1, 2]}"},
      {"'{\"a\": [1, 2]}'::jsonb", "{\"a\": [1, 2]}"},
  };
  // Display sizes at or above this mark long columns, which a client cannot preallocate; those are
  // read with SQLGetData into a buffer sized from the expected text.
  constexpr SQLLEN long_size = 1 << 30;
  for (const size_case& c : cases) {
    SCOPED_TRACE("SELECT " + c.expr);
    ASSERT_EQ(exec("SELECT " + c.expr), SQL_SUCCESS) << diags();
    SQLSMALLINT type = 0;
    SQLULEN column_size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &column_size, nullptr, nullptr),
              SQL_SUCCESS);
    SQLLEN display = 0, octets = 0, length = 0;
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display), SQL_SUCCESS);
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
    ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_LENGTH, nullptr, 0, nullptr, &length), SQL_SUCCESS);
    const auto text_length = static_cast<SQLLEN>(c.value.size());
    // An empty value still needs a nonzero size, which is why pg_sleep(0), whose text is empty,
    // demands 1.
    const SQLLEN need = std::max<SQLLEN>(text_length, 1);
    EXPECT_GE(display, need);
    EXPECT_GT(octets, 0);
    EXPECT_GT(length, 0);
    if (is_character(type)) {
      EXPECT_GE(octets, need);
      EXPECT_GE(length, need);
      EXPECT_GE(static_cast<SQLLEN>(column_size), need);
    } else {
      // the column size of a number is its count of digits; the octet length of an exact
      // numeric holds its text
      EXPECT_GE(static_cast<SQLLEN>(column_size), significant_digits(c.value));
      // Only exact numerics must have an octet length and length covering their text; other
      // non-character types are held to the positive checks above.
      if (type == SQL_NUMERIC) {
        EXPECT_GE(octets, need);
        EXPECT_GE(length, need);
      }
    }
    // A long column must be described as a long varchar type, and its whole value is then read in
    // one call.
    if (display >= long_size) {
      EXPECT_TRUE(type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR) << type;
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
      // value.size() + 1 is exactly the text plus its terminator, so SQL_SUCCESS here also shows
      // nothing was truncated.
      std::vector<char> whole(c.value.size() + 1, '?');
      SQLLEN ind = 0;
      ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, whole.data(), static_cast<SQLLEN>(whole.size()), &ind),
                SQL_SUCCESS)
          << diags();
      EXPECT_EQ(std::string(whole.data()), c.value);
    } else {
      // display + 1 is what a client would bind from the description; the 16 extra guard bytes
      // catch writes past it.
      std::vector<unsigned char> buf(static_cast<std::size_t>(display) + 1 + 16, guard);
      SQLLEN ind = -99;
      ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buf.data(), display + 1, &ind), SQL_SUCCESS) << diags();
      EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
      // A clean fetch with an indicator equal to the text length shows the description-sized
      // buffer held the whole value.
      EXPECT_EQ(ind, text_length);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data())), c.value);
      // Only the bytes past display + 1 are guarded; the unused part of the described size may be
      // written.
      for (std::size_t i = static_cast<std::size_t>(display) + 1; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], guard) << "byte " << i << " was written";
    }
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
  }
  run("DROP TABLE corrimar_matrix_sizes");
}

// SQLColAttribute must report int8 as SQL_BIGINT, with an octet length of 8.
TEST_F(TypeMatrix, BigintColumnsDescribeEightOctets) {
  ASSERT_EQ(exec("SELECT 5000000000::int8 AS big"), SQL_SUCCESS) << diags();
  SQLLEN octets = 0, concise = 0;
  ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets),
            SQL_SUCCESS);
  ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &concise),
            SQL_SUCCESS);
  EXPECT_EQ(octets, 8);
  EXPECT_EQ(concise, SQL_BIGINT);
}

// Each case is executed on stmt and prepared on a second handle. Both must report the same table
// and schema, and the prepared one is described before any execution.
TEST_F(TypeMatrix, TableNamesComeFromTheStatementsOwnText) {
  run("DROP TABLE IF EXISTS corrimar_matrix_t");
  run("CREATE TABLE corrimar_matrix_t (a int4, b text)");
  SQLHSTMT other = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
  // Reads a string attribute into a zeroed 128-byte buffer; the zeroing makes an attribute that
  // writes nothing read back as empty.
  auto attribute = [&](SQLHSTMT s, SQLUSMALLINT column, SQLUSMALLINT field) {
    SQLCHAR buf[128] = {0};
    SQLSMALLINT len = -1;
    EXPECT_EQ(SQLColAttribute(s, column, field, buf, sizeof buf, &len, nullptr), SQL_SUCCESS)
        << diags(s);
    return std::string(reinterpret_cast<char*>(buf));
  };
  for (const auto& c : table_cases()) {
    SCOPED_TRACE(c.sql);
    // executed on one handle while the other only prepares (the describe runs on the
    // private session) the statement of the case before
    ASSERT_EQ(exec(c.sql), SQL_SUCCESS) << diags();
    // Both columns come from the same source in every case, so each must report the same names.
    for (const SQLUSMALLINT column : {1, 2}) {
      EXPECT_EQ(attribute(stmt, column, SQL_DESC_TABLE_NAME), c.table);
      EXPECT_EQ(attribute(stmt, column, SQL_DESC_BASE_TABLE_NAME), c.table);
      EXPECT_EQ(attribute(stmt, column, SQL_DESC_SCHEMA_NAME), c.schema);
    }
    // other still holds the previous case's prepared statement; preparing again replaces it, and
    // the attributes below then need a description made without executing.
    ASSERT_EQ(SQLPrepare(other, reinterpret_cast<SQLCHAR*>(const_cast<char*>(c.sql.c_str())),
                         SQL_NTS),
              SQL_SUCCESS)
        << diags(other);
    EXPECT_EQ(attribute(other, 1, SQL_DESC_TABLE_NAME), c.table);
    EXPECT_EQ(attribute(other, 2, SQL_DESC_SCHEMA_NAME), c.schema);
    // Only stmt is closed; other stays prepared into the next pass.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, other);
  run("DROP TABLE corrimar_matrix_t");
}

// Reconnects under its own application name, so pg_stat_activity can count exactly the sessions
// this connection opens, including the private describing one.
TEST_F(TypeMatrix, PreparedStatementsShareOnePrivateSessionThatNeverWaitsOnLocks) {
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  connected = false;
  const std::string app = "corrimar_matrix_describe";
  ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust(),
                                                     "Application_Name=" + app + ";")),
            SQL_SUCCESS)
      << dbc_diags();
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  run("DROP TABLE IF EXISTS corrimar_matrix_lock");
  run("CREATE TABLE corrimar_matrix_lock (a int4)");

  // Counts sessions with the test's application name. The query runs on the application's own
  // session, so that session always counts itself.
  auto sessions = [&]() {
    SQLINTEGER n = -1;
    SQLLEN ind = 0;
    EXPECT_EQ(exec("SELECT count(*)::int4 FROM pg_stat_activity WHERE application_name = '" +
                   app + "'"),
              SQL_SUCCESS)
        << diags();
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diags();
    // For a fixed-size target such as SQL_C_SLONG, ODBC ignores the buffer length, so 0 is
    // accepted.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, &ind), SQL_SUCCESS) << diags();
    SQLFreeStmt(stmt, SQL_CLOSE);
    return n;
  };
  // Before any prepare, only the application's session exists.
  EXPECT_EQ(sessions(), 1);
  // Three prepares on separate handles, each freed after describing, must not open a session
  // apiece.
  for (int i = 0; i < 3; ++i) {
    SQLHSTMT p = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &p), SQL_SUCCESS);
    const std::string sql = "SELECT a FROM corrimar_matrix_lock WHERE a = " + std::to_string(i);
    ASSERT_EQ(SQLPrepare(p, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
              SQL_SUCCESS);
    SQLSMALLINT columns = -1;
    ASSERT_EQ(SQLNumResultCols(p, &columns), SQL_SUCCESS) << diags(p);
    EXPECT_EQ(columns, 1);
    SQLFreeHandle(SQL_HANDLE_STMT, p);
  }
  EXPECT_EQ(sessions(), 2);  // the application's and one private session, kept open

  // The application's own transaction holds the table: describing gives up instead of waiting.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  // With autocommit off, the lock stays held after run closes its cursor, until the rollback
  // below.
  run("LOCK TABLE corrimar_matrix_lock IN ACCESS EXCLUSIVE MODE");
  SQLHSTMT p = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &p), SQL_SUCCESS);
  const std::string sql = "SELECT a FROM corrimar_matrix_lock";
  ASSERT_EQ(SQLPrepare(p, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
            SQL_SUCCESS);
  SQLSMALLINT columns = -1;
  const auto start = std::chrono::steady_clock::now();
  // The describe runs on the private session, which conflicts with the application's lock. It must
  // fail rather than block, and within ten seconds.
  EXPECT_EQ(SQLNumResultCols(p, &columns), SQL_ERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // 55P03 is the server's code for a lock that could not be obtained, which singles out the lock
  // conflict from other failures.
  EXPECT_NE(diags(p).find("55P03"), std::string::npos) << diags(p);
  SQLFreeHandle(SQL_HANDLE_STMT, p);
  // Rolling back releases the lock before autocommit is restored.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
            SQL_SUCCESS);
  EXPECT_EQ(sessions(), 2);  // the session survived the failed describe
  run("DROP TABLE corrimar_matrix_lock");

  // Disconnecting ends the private session as well.
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  // Nulled after freeing, so nothing reaches the freed handle before it is allocated again.
  stmt = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  connected = false;
  // Reconnects without the application name, so the count below no longer includes the connection
  // doing the counting.
  ASSERT_EQ(driver_connect(fixture_connection_string(fixture_role::trust())), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  int left = -1;
  // Polls up to 50 times with 100 ms pauses, about five seconds, because the server may list a
  // closed session briefly; it stops as soon as the count is 0.
  for (int attempt = 0; attempt < 50 && left != 0; ++attempt) {
    left = sessions();
    if (left != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(left, 0);
}

}  // namespace
