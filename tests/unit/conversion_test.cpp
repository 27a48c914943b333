// Conversion of stored column values to application C types: numbers, dates and times, pieces
// of character, wide and binary data, NULL values and the choice of target type. Every output
// buffer is surrounded by guard bytes that must stay untouched.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "charset.h"
#include "diag.h"
#include "handles.h"
#include "my_data.h"
#include "results_api.h"
#include "numeric.h"
#include "protocol_state.h"

namespace {

// Runs my_get_data, the conversion of a stored column value into an application C type, over
// tables of stored texts and target types. Each case checks the return code, the posted SQLSTATEs,
// the indicator and the bytes written. The Conversion fixture builds an environment, a connection
// with protocol state attached and a statement. set_value rewrites an IRD record to look like a
// fetched row, get clears diagnostics before each call, and states joins what was posted. Each
// output buffer is a guarded_buffer, so a test proves both what was written and that no byte
// outside the reported length changed. Piece tests call get repeatedly on one value and depend on
// the record's read position carrying over between calls.
constexpr unsigned char guard = 0xA5;
// Guard bytes on each side of a buffer; bytes is always size plus twice this long.
constexpr std::size_t guard_size = 8;

// An application buffer of `size` bytes with guard bytes before and after it.
struct guarded_buffer {
  // Layout: guard_size guard bytes, then the size application bytes, then guard_size more, all
  // filled with guard at construction.
  std::vector<unsigned char> bytes;
  // Kept for reference only; untouched_from scans to bytes.size() rather than using this.
  std::size_t size;
  explicit guarded_buffer(std::size_t n) : bytes(n + 2 * guard_size, guard), size(n) {}
  // Points past the leading guard; this is what get hands to the conversion as the target.
  void* data() { return bytes.data() + guard_size; }
  // Byte i of the application area; i may run past size into the trailing guard, which is how
  // tests read the byte after a terminator.
  const unsigned char* at(std::size_t i) const { return bytes.data() + guard_size + i; }
  // Copies n bytes from the start, embedded zeros included, so tests can compare a terminator or
  // binary data as part of the string.
  std::string text(std::size_t n) const {
    return std::string(reinterpret_cast<const char*>(at(0)), n);
  }
  // True when nothing before the buffer and nothing from byte `written` on was touched.
  bool untouched_from(std::size_t written) const {
    // The leading guard must be intact in every case, whatever was written.
    for (std::size_t i = 0; i < guard_size; ++i)
      if (bytes[i] != guard) return false;
    // written counts application bytes; for buf(8), untouched_from(4) scans bytes.size() 24 from
    // index 12, covering the four unwritten application bytes and the trailing guard.
    for (std::size_t i = guard_size + written; i < bytes.size(); ++i)
      if (bytes[i] != guard) return false;
    return true;
  }
};

// Each test gets a fresh environment, connection and statement, so settings changed on conn or
// stmt do not leak into other tests.
class Conversion : public ::testing::Test {
 protected:
  // The connection gets its protocol state before the statement is created from it.
  void SetUp() override {
    env = new_environment();
    conn = new_connection(env, SQL_OV_ODBC3);
    attach_protocol_state(conn);
    stmt = new_statement(conn);
  }
  // Only the environment is released here; the connection and statement are not freed separately.
  void TearDown() override { release_environment(env); }

  // Makes `value` (nullopt: NULL) the current row's value of column `column`.
  void set_value(std::optional<std::string> value, std::int32_t oid = 25,
                 std::int32_t concise = SQL_LONGVARCHAR, int column = 1) {
    // Columns are 1-based and records 0-based; asking for column 3 on an empty IRD grows it to
    // three records, leaving record 2 default-constructed.
    if (stmt->ird->count() < column) stmt->ird->records.resize(static_cast<std::size_t>(column));
    desc_field& rec = stmt->ird->records[static_cast<std::size_t>(column - 1)];
    // The caller's type code is stored as given; tests pass different codes to choose how the text
    // is read.
    rec.mysql_type = oid;
    rec.concise_type = concise;
    // type and concise_type get the same value.
    rec.type = concise;
    // The storage is cleared before each new value, so a value set by an earlier call is not mixed
    // into the new one.
    rec.storage.clear();
    rec.storage.data_type = 1;
    // nullopt gives a NULL value; then value and alloc_length are left as clear() left them.
    rec.storage.isnull = !value.has_value();
    if (value) {
      rec.storage.value = *value;
      // alloc_length is the stored byte length, e.g. 10 for "abcdefghij", the total that piecewise
      // reads count down from.
      rec.storage.alloc_length = static_cast<std::int64_t>(value->size());
    }
  }

  // my_get_data as an entry point runs it: with the statement's diagnostics cleared first.
  SQLRETURN get(SQLSMALLINT type, void* target, SQLLEN length, SQLLEN* ind, int column = 1,
                SQLLEN* octet = nullptr) {
    // Clearing first means states() reports only what this call posted.
    clear_errors(stmt);
    // octet defaults to null, so the length goes to ind unless a test passes a separate
    // octet-length buffer.
    return my_get_data(stmt, column, type, target, length, ind, octet);
  }

  // The SQLSTATEs posted by the last call, in order.
  std::string states() const {
    // Comma-separated, empty when nothing was posted; e.g. "22003" or "01004".
    std::string s;
    for (const auto& r : stmt->errors) {
      if (!s.empty()) s += ",";
      s += my_string_to_cstr(&r.sqlstate);
    }
    return s;
  }

  my_environment* env = nullptr;
  my_connection* conn = nullptr;
  my_statement* stmt = nullptr;
};

// --- integers --------------------------------------------------------------------------------

struct integer_case {
  // The stored value as text.
  const char* text;
  // The application C type requested.
  SQLSMALLINT target;
  // Expected return code; SQL_ERROR cases must leave buffer and indicator untouched.
  SQLRETURN rc;
  // Expected SQLSTATE list, empty for plain success.
  const char* state;
  std::int64_t value;  // the bits that must arrive, in the target's width
};

// Byte width of each integer target; the default of 1 covers the bit and tiny-integer targets used
// in the table.
std::size_t width_of(SQLSMALLINT t) {
  switch (t) {
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
      return 8;
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
      return 4;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
      return 2;
    default:
      return 1;
  }
}

// Checks range limits of every width, signs on unsigned targets, fraction truncation with 01S07,
// exponent forms and text that is not a number.
TEST_F(Conversion, IntegersRangesSignsAndBadText) {
  // Out-of-range values give 22003, unparsable text 22018; a discarded nonzero fraction gives
  // 01S07 but a zero one ("12.00") gives plain success.
  const std::vector<integer_case> cases = {
      {" 42 ", SQL_C_SLONG, SQL_SUCCESS, "", 42},
      {"+7", SQL_C_LONG, SQL_SUCCESS, "", 7},
      {"-2147483648", SQL_C_SLONG, SQL_SUCCESS, "", INT32_MIN},
      {"2147483648", SQL_C_SLONG, SQL_ERROR, "22003", 0},
      {"-2147483649", SQL_C_LONG, SQL_ERROR, "22003", 0},
      {"4294967295", SQL_C_ULONG, SQL_SUCCESS, "", 0xFFFFFFFF},
      {"-1", SQL_C_ULONG, SQL_ERROR, "22003", 0},
      {"-0", SQL_C_ULONG, SQL_SUCCESS, "", 0},
      {"-32768", SQL_C_SHORT, SQL_SUCCESS, "", -32768},
      {"70000", SQL_C_SSHORT, SQL_ERROR, "22003", 0},
      {"65535", SQL_C_USHORT, SQL_SUCCESS, "", 0xFFFF},
      {"65536", SQL_C_USHORT, SQL_ERROR, "22003", 0},
      {"-128", SQL_C_STINYINT, SQL_SUCCESS, "", -128},
      {"128", SQL_C_STINYINT, SQL_ERROR, "22003", 0},
      {"-129", SQL_C_TINYINT, SQL_ERROR, "22003", 0},
      {"255", SQL_C_UTINYINT, SQL_SUCCESS, "", 255},
      {"256", SQL_C_UTINYINT, SQL_ERROR, "22003", 0},
      {"-1", SQL_C_UTINYINT, SQL_ERROR, "22003", 0},
      {"9223372036854775807", SQL_C_SBIGINT, SQL_SUCCESS, "", INT64_MAX},
      {"-9223372036854775808", SQL_C_SBIGINT, SQL_SUCCESS, "", INT64_MIN},
      {"9223372036854775808", SQL_C_SBIGINT, SQL_ERROR, "22003", 0},
      {"-9223372036854775809", SQL_C_SBIGINT, SQL_ERROR, "22003", 0},
      {"99999999999999999999", SQL_C_SBIGINT, SQL_ERROR, "22003", 0},
      // 19 digits always fit in 64 bits; longer texts are read with overflow checks
      {"9999999999999999999", SQL_C_SBIGINT, SQL_ERROR, "22003", 0},
      {"-1234567890123456789", SQL_C_SBIGINT, SQL_SUCCESS, "", -1234567890123456789},
      {"00000000000000000000042", SQL_C_SLONG, SQL_SUCCESS, "", 42},
      {"184467440737095516150", SQL_C_UBIGINT, SQL_ERROR, "22003", 0},
      {"18446744073709551615", SQL_C_UBIGINT, SQL_SUCCESS, "", -1},
      {"18446744073709551616", SQL_C_UBIGINT, SQL_ERROR, "22003", 0},
      {"-5", SQL_C_UBIGINT, SQL_ERROR, "22003", 0},
      {"12.50", SQL_C_SLONG, SQL_SUCCESS_WITH_INFO, "01S07", 12},
      {"-7.9", SQL_C_SSHORT, SQL_SUCCESS_WITH_INFO, "01S07", -7},
      {"-0.5", SQL_C_SLONG, SQL_SUCCESS_WITH_INFO, "01S07", 0},
      {"12.00", SQL_C_SLONG, SQL_SUCCESS, "", 12},
      {".5", SQL_C_SLONG, SQL_SUCCESS_WITH_INFO, "01S07", 0},
      {"1", SQL_C_BIT, SQL_SUCCESS, "", 1},
      {"0", SQL_C_BIT, SQL_SUCCESS, "", 0},
      {"2", SQL_C_BIT, SQL_ERROR, "22003", 0},
      {"1.5", SQL_C_BIT, SQL_SUCCESS_WITH_INFO, "01S07", 1},
      {"1e3", SQL_C_SLONG, SQL_SUCCESS, "", 1000},
      {"1.5E-1", SQL_C_SLONG, SQL_SUCCESS_WITH_INFO, "01S07", 0},
      {"1e+300", SQL_C_SBIGINT, SQL_ERROR, "22003", 0},
      {"-Infinity", SQL_C_SLONG, SQL_ERROR, "22003", 0},
      {"1e", SQL_C_SLONG, SQL_ERROR, "22018", 0},
      {"abc", SQL_C_SLONG, SQL_ERROR, "22018", 0},
      {"", SQL_C_SLONG, SQL_ERROR, "22018", 0},
      {"-", SQL_C_SLONG, SQL_ERROR, "22018", 0},
      {"1 2", SQL_C_SLONG, SQL_ERROR, "22018", 0},
      {"1.2.3", SQL_C_SLONG, SQL_ERROR, "22018", 0},
      {"NaN", SQL_C_SBIGINT, SQL_ERROR, "22018", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(c.target));
    // Every case is stored as numeric text, so the source type is the same throughout the table.
    set_value(c.text, 1700, SQL_NUMERIC);
    // Eight bytes fits the widest target; narrower targets leave the rest for untouched_from to
    // check.
    guarded_buffer buf(8);
    // A sentinel indicator that only a written indicator would change.
    SQLLEN ind = 12345;
    // Length 0 is passed on purpose: fixed-size targets are expected to succeed with it.
    ASSERT_EQ(get(c.target, buf.data(), 0, &ind), c.rc);
    EXPECT_EQ(states(), c.state);
    const std::size_t w = width_of(c.target);
    if (c.rc == SQL_ERROR) {
      // A failed conversion writes neither the indicator nor any byte.
      EXPECT_EQ(ind, 12345);
      EXPECT_TRUE(buf.untouched_from(0));
      continue;
    }
    // On success the indicator is the target's width, e.g. 2 for SQL_C_SSHORT.
    EXPECT_EQ(ind, static_cast<SQLLEN>(w));
    std::uint64_t got = 0;
    // Takes the first w bytes into the low end of a 64-bit value; this assumes a little-endian
    // host.
    std::memcpy(&got, buf.at(0), w);  // little-endian: the low bytes
    // Width 8 is handled apart because shifting 1ull by 64 is undefined; for w = 2 the mask is
    // 0xFFFF, so -32768 compares as 0x8000.
    const std::uint64_t mask = w == 8 ? ~0ull : (1ull << (8 * w)) - 1;
    EXPECT_EQ(got, static_cast<std::uint64_t>(c.value) & mask);
    // No byte past the target's width may change.
    EXPECT_TRUE(buf.untouched_from(w));
  }
}

// A failed fixed-size conversion leaves the value readable, but a successful one consumes it.
TEST_F(Conversion, FixedSizeValueIsReadOnceAndFailedConversionStaysReadable) {
  set_value("abc");
  std::int32_t v = 0;
  SQLLEN ind = 0;
  // "abc" is not a number, so this fails without using up the value.
  EXPECT_EQ(get(SQL_C_SLONG, &v, 0, &ind), SQL_ERROR);
  char text[8];
  // The same value still comes back whole as text.
  EXPECT_EQ(get(SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
  EXPECT_STREQ(text, "abc");

  set_value("17");
  EXPECT_EQ(get(SQL_C_SLONG, &v, 0, &ind), SQL_SUCCESS);
  EXPECT_EQ(v, 17);
  // A second read of an already returned fixed-size value gives SQL_NO_DATA and posts nothing.
  EXPECT_EQ(get(SQL_C_SLONG, &v, 0, &ind), SQL_NO_DATA);
  EXPECT_EQ(states(), "");
}

TEST_F(Conversion, DiagnosticsCarryTheColumnNumber) {
  // Setting column 3 afterwards grows the IRD to three records, so column 2 exists but is empty.
  set_value("1", 23, SQL_INTEGER, 1);
  set_value("x", 23, SQL_INTEGER, 3);
  std::int32_t v = 0;
  SQLLEN ind = 0;
  ASSERT_EQ(get(SQL_C_SLONG, &v, 0, &ind, 3), SQL_ERROR);
  ASSERT_EQ(stmt->errors.size(), 1u);
  // The diagnostic records which column failed, here 3.
  EXPECT_EQ(stmt->errors[0].column_number, 3);
  // Column 4 is past the last IRD record, which is posted as 07009.
  EXPECT_EQ(get(SQL_C_SLONG, &v, 0, &ind, 4), SQL_ERROR);
  EXPECT_EQ(states(), "07009");
}

// --- floating point ---------------------------------------------------------------------------

TEST_F(Conversion, FloatingPoint) {
  struct c_case {
    const char* text;
    SQLSMALLINT target;
    SQLRETURN rc;
    const char* state;
    double value;
  };
  // Used for the Infinity cases, which convert to floating targets although integer targets reject
  // them.
  const double inf = std::numeric_limits<double>::infinity();
  // 1e39 overflows a float but not a double; 1e400 overflows both. Surrounding spaces and a
  // leading plus are accepted, trailing text is not.
  const std::vector<c_case> cases = {
      {"3.25", SQL_C_DOUBLE, SQL_SUCCESS, "", 3.25},
      {" -1.5e3 ", SQL_C_DOUBLE, SQL_SUCCESS, "", -1500},
      {"+2.5", SQL_C_FLOAT, SQL_SUCCESS, "", 2.5},
      {"0.1", SQL_C_FLOAT, SQL_SUCCESS, "", static_cast<double>(0.1f)},
      {"Infinity", SQL_C_DOUBLE, SQL_SUCCESS, "", inf},
      {"-Infinity", SQL_C_FLOAT, SQL_SUCCESS, "", -inf},
      {"1e400", SQL_C_DOUBLE, SQL_ERROR, "22003", 0},
      {"1e39", SQL_C_FLOAT, SQL_ERROR, "22003", 0},
      {"abc", SQL_C_DOUBLE, SQL_ERROR, "22018", 0},
      {"1.5 x", SQL_C_DOUBLE, SQL_ERROR, "22018", 0},
      {"", SQL_C_FLOAT, SQL_ERROR, "22018", 0},
      {"+-1", SQL_C_DOUBLE, SQL_ERROR, "22018", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Stored as a double column for every case.
    set_value(c.text, 701, SQL_DOUBLE);
    guarded_buffer buf(8);
    // The indicator is not checked on error in this loop, only the buffer.
    SQLLEN ind = -7;
    ASSERT_EQ(get(c.target, buf.data(), 0, &ind), c.rc);
    EXPECT_EQ(states(), c.state);
    if (c.rc == SQL_ERROR) {
      EXPECT_TRUE(buf.untouched_from(0));
      continue;
    }
    // Float targets write 4 bytes, double targets 8, and the indicator must match.
    if (c.target == SQL_C_FLOAT) {
      float f = 0;
      std::memcpy(&f, buf.at(0), sizeof f);
      // The float is widened for comparison; the "0.1" case expects 0.1f widened, so exact
      // equality holds.
      EXPECT_EQ(static_cast<double>(f), c.value);
      EXPECT_EQ(ind, 4);
      EXPECT_TRUE(buf.untouched_from(4));
    } else {
      double d = 0;
      std::memcpy(&d, buf.at(0), sizeof d);
      EXPECT_EQ(d, c.value);
      EXPECT_EQ(ind, 8);
      EXPECT_TRUE(buf.untouched_from(8));
    }
  }
  // NaN is checked apart because NaN never compares equal, so EXPECT_EQ in the loop would fail
  // even on a correct result.
  set_value("NaN", 701, SQL_DOUBLE);
  double d = 0;
  SQLLEN ind = 0;
  ASSERT_EQ(get(SQL_C_DOUBLE, &d, 0, &ind), SQL_SUCCESS);
  EXPECT_TRUE(std::isnan(d));
}

// --- exact numerics ---------------------------------------------------------------------------

std::string magnitude_hex(const SQL_NUMERIC_STRUCT& n) {
  // Two lowercase hex characters per byte in stored order, least significant byte first; 12.5 with
  // scale 1 is 125, which starts the string with "7d".
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char b : n.val) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// Checks precision, scale, sign and 16-byte magnitude produced for SQL_C_NUMERIC.
TEST_F(Conversion, NumericStruct) {
  struct n_case {
    const char* text;
    SQLRETURN rc;
    const char* state;
    int precision, scale, sign;
    const char* magnitude;  // 16 bytes, least significant first
  };
  // sign is 1 for positive and 0 for negative, and a negative zero comes out positive. Precision
  // counts digits of the scaled integer without leading zeros: "000123.40" is 12340, precision 5,
  // scale 2. The 39-digit maximum fills all 16 bytes and one more is 22003; the 42-digit case
  // keeps 30 integer and 9 fraction digits, precision 39, with 01S07.
  const std::vector<n_case> cases = {
      {"12.5", SQL_SUCCESS, "", 3, 1, 1, "7d000000000000000000000000000000"},
      {"-0.001", SQL_SUCCESS, "", 3, 3, 0, "01000000000000000000000000000000"},
      {"  +7.00 ", SQL_SUCCESS, "", 3, 2, 1, "bc020000000000000000000000000000"},
      {"0", SQL_SUCCESS, "", 1, 0, 1, "00000000000000000000000000000000"},
      {"-0.00", SQL_SUCCESS, "", 2, 2, 1, "00000000000000000000000000000000"},
      {"4294967296", SQL_SUCCESS, "", 10, 0, 1, "00000000010000000000000000000000"},
      // 19 digits (read into 64 bits) and 20 (read into 128)
      {"-9999999999999999.999", SQL_SUCCESS, "", 19, 3, 0, "ffffe7890423c78a0000000000000000"},
      {"18446744073709551616", SQL_SUCCESS, "", 20, 0, 1, "00000000000000000100000000000000"},
      {"0.0000000000000000001", SQL_SUCCESS, "", 19, 19, 1, "01000000000000000000000000000000"},
      {"000123.40", SQL_SUCCESS, "", 5, 2, 1, "34300000000000000000000000000000"},
      {"340282366920938463463374607431768211455", SQL_SUCCESS, "", 39, 0, 1,
       "ffffffffffffffffffffffffffffffff"},
      {"340282366920938463463374607431768211456", SQL_ERROR, "22003", 0, 0, 0, nullptr},
      {"1234567890123456789012345678901234567890", SQL_ERROR, "22003", 0, 0, 0, nullptr},
      // 42 digits: the fraction is cut to what the 128-bit magnitude holds
      {"123456789012345678901234567890.123456789012", SQL_SUCCESS_WITH_INFO, "01S07", 39, 9, 1,
       "158139ae28a3dfaac5fe1560a5e9e05c"},
      {"1.5e3", SQL_SUCCESS, "", 4, 0, 1, "dc050000000000000000000000000000"},
      {"Infinity", SQL_ERROR, "22003", 0, 0, 0, nullptr},
      {"NaN", SQL_ERROR, "22018", 0, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    set_value(c.text, 1700, SQL_NUMERIC);
    // Exactly one struct wide, so any write past it lands in the trailing guard.
    guarded_buffer buf(sizeof(SQL_NUMERIC_STRUCT));
    SQLLEN ind = 0;
    ASSERT_EQ(get(SQL_C_NUMERIC, buf.data(), 0, &ind), c.rc);
    EXPECT_EQ(states(), c.state);
    if (c.rc == SQL_ERROR) {
      EXPECT_TRUE(buf.untouched_from(0));
      continue;
    }
    SQL_NUMERIC_STRUCT n;
    // Three one-byte fields plus the 16 magnitude bytes; the indicator must report this size too.
    static_assert(sizeof n == 19);
    std::memcpy(&n, buf.at(0), sizeof n);
    EXPECT_EQ(ind, 19);
    EXPECT_EQ(n.precision, c.precision);
    EXPECT_EQ(n.scale, c.scale);
    EXPECT_EQ(n.sign, c.sign);
    EXPECT_EQ(magnitude_hex(n), c.magnitude);
    EXPECT_TRUE(buf.untouched_from(sizeof n));
  }
}

// Calls string_to_numeric directly: it returns 0 on success, -2 on overflow and -1 on bad text,
// and failures leave the struct unchanged.
TEST(StringToNumeric, PrecisionAndScaleArgumentsAndFailures) {
  SQL_NUMERIC_STRUCT n{};
  // The precision argument is stored as given, while a scale argument of 0 still yields the text's
  // own scale of 1.
  ASSERT_EQ(string_to_numeric("12.5", n, 5, 0), 0);
  EXPECT_EQ(n.precision, 5);
  EXPECT_EQ(n.scale, 1);
  EXPECT_EQ(n.val[0], 0x7D);
  // A negative scale is kept as given and the magnitude stays 12.
  ASSERT_EQ(string_to_numeric("12", n, 4, -2), 0);  // a negative scale: trailing zeros
  EXPECT_EQ(n.scale, -2);
  EXPECT_EQ(n.val[0], 12);

  SQL_NUMERIC_STRUCT before;
  // A fill pattern that lets memcmp show whether a failed call wrote anything.
  std::memset(&before, 0x5C, sizeof before);
  SQL_NUMERIC_STRUCT m = before;
  // One past the largest 16-byte magnitude overflows.
  EXPECT_EQ(string_to_numeric("340282366920938463463374607431768211456", m, 39, 0), -2);
  EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
  EXPECT_EQ(string_to_numeric("1a", m, 2, 0), -1);
  EXPECT_EQ(string_to_numeric("-", m, 1, 0), -1);
  // Neither the bad-digit nor the sign-only text changed any byte.
  EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
}

// --- dates and times --------------------------------------------------------------------------

struct dt_case {
  // The stored value as text.
  const char* text;
  SQLSMALLINT target;
  SQLRETURN rc;
  const char* state;
  // Only the fields the target struct has are compared.
  SQL_TIMESTAMP_STRUCT want;  // the fields the target has
};

TEST_F(Conversion, DatesTimesAndTimestamps) {
  // Impossible values (a 29th of February outside a leap year, month 13, hour 24 or 25, minute 60,
  // BC, infinity) give 22007; wrong forms give 22018. Dropping a nonzero time or fraction gives
  // 01S07, zero ones do not. Fractions are nanoseconds, so ".5" is 500000000 and a tenth digit is
  // cut with 01S07. Zone offsets are dropped, a 'T' separator is accepted and " UTC" is not.
  const std::vector<dt_case> cases = {
      {"2024-01-02", SQL_C_TYPE_DATE, SQL_SUCCESS, "", {2024, 1, 2, 0, 0, 0, 0}},
      {"2024-02-29", SQL_C_DATE, SQL_SUCCESS, "", {2024, 2, 29, 0, 0, 0, 0}},
      {"2023-02-29", SQL_C_TYPE_DATE, SQL_ERROR, "22007", {}},
      {"2024-13-01", SQL_C_TYPE_DATE, SQL_ERROR, "22007", {}},
      {"2024-1-02", SQL_C_TYPE_DATE, SQL_ERROR, "22018", {}},
      {"0044-03-15 BC", SQL_C_TYPE_DATE, SQL_ERROR, "22007", {}},
      {"infinity", SQL_C_TYPE_TIMESTAMP, SQL_ERROR, "22007", {}},
      {"2024-01-02 00:00:00", SQL_C_TYPE_DATE, SQL_SUCCESS, "", {2024, 1, 2, 0, 0, 0, 0}},
      {"2024-01-02 12:34:56",
       SQL_C_TYPE_DATE,
       SQL_SUCCESS_WITH_INFO,
       "01S07",
       {2024, 1, 2, 0, 0, 0, 0}},
      {"12:34:56", SQL_C_TYPE_TIME, SQL_SUCCESS, "", {0, 0, 0, 12, 34, 56, 0}},
      {"12:34:56.789", SQL_C_TIME, SQL_SUCCESS_WITH_INFO, "01S07", {0, 0, 0, 12, 34, 56, 0}},
      {"12:34:56.000000000", SQL_C_TYPE_TIME, SQL_SUCCESS, "", {0, 0, 0, 12, 34, 56, 0}},
      {"23:59:59.0000000001", SQL_C_TYPE_TIME, SQL_SUCCESS_WITH_INFO, "01S07", {0, 0, 0, 23, 59, 59, 0}},
      {"12:34:56.", SQL_C_TYPE_TIME, SQL_ERROR, "22018", {}},
      {"12:34:5x", SQL_C_TYPE_TIME, SQL_ERROR, "22018", {}},
      {"12:34:56+05:30", SQL_C_TYPE_TIME, SQL_SUCCESS, "", {0, 0, 0, 12, 34, 56, 0}},
      {"2024-01-02 23:59:01", SQL_C_TYPE_TIME, SQL_SUCCESS, "", {0, 0, 0, 23, 59, 1, 0}},
      {"24:00:00", SQL_C_TYPE_TIME, SQL_ERROR, "22007", {}},
      {"12:60:00", SQL_C_TYPE_TIME, SQL_ERROR, "22007", {}},
      {"2024-01-02", SQL_C_TYPE_TIME, SQL_ERROR, "22018", {}},
      {"2024-01-02 12:34:56.123456",
       SQL_C_TYPE_TIMESTAMP,
       SQL_SUCCESS,
       "",
       {2024, 1, 2, 12, 34, 56, 123456000}},
      {"2024-03-05 10:11:12.345678+01",
       SQL_C_TIMESTAMP,
       SQL_SUCCESS,
       "",
       {2024, 3, 5, 10, 11, 12, 345678000}},
      {"2024-03-05 10:11:12-08:00",
       SQL_C_TYPE_TIMESTAMP,
       SQL_SUCCESS,
       "",
       {2024, 3, 5, 10, 11, 12, 0}},
      {"2024-01-02T03:04:05.5",
       SQL_C_TYPE_TIMESTAMP,
       SQL_SUCCESS,
       "",
       {2024, 1, 2, 3, 4, 5, 500000000}},
      {"2024-01-02", SQL_C_TYPE_TIMESTAMP, SQL_SUCCESS, "", {2024, 1, 2, 0, 0, 0, 0}},
      {"2024-01-02 12:34:56.1234567891",
       SQL_C_TYPE_TIMESTAMP,
       SQL_SUCCESS_WITH_INFO,
       "01S07",
       {2024, 1, 2, 12, 34, 56, 123456789}},
      {"12:34:56", SQL_C_TYPE_DATE, SQL_ERROR, "22018", {}},
      {"2024-01-02 25:00:00", SQL_C_TYPE_TIMESTAMP, SQL_ERROR, "22007", {}},
      {"2024-01-02 12:34:56 UTC", SQL_C_TYPE_TIMESTAMP, SQL_ERROR, "22018", {}},
      {"garbage", SQL_C_TYPE_TIMESTAMP, SQL_ERROR, "22018", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(c.target));
    // The default column type is character data, so each target must recognise dates, times and
    // timestamps from text.
    set_value(c.text);  // character data: every form is tried
    // Sized for the largest struct; date and time targets must leave the remaining bytes
    // untouched.
    guarded_buffer buf(sizeof(SQL_TIMESTAMP_STRUCT));
    SQLLEN ind = 0;
    ASSERT_EQ(get(c.target, buf.data(), 0, &ind), c.rc);
    EXPECT_EQ(states(), c.state);
    if (c.rc == SQL_ERROR) {
      EXPECT_TRUE(buf.untouched_from(0));
      continue;
    }
    std::size_t size = 0;
    if (c.target == SQL_C_DATE || c.target == SQL_C_TYPE_DATE) {
      // The date struct's fields are all 16-bit, so memcmp compares its six bytes exactly.
      const SQL_DATE_STRUCT want{c.want.year, c.want.month, c.want.day};
      size = sizeof want;
      EXPECT_EQ(std::memcmp(buf.at(0), &want, size), 0);
    } else if (c.target == SQL_C_TIME || c.target == SQL_C_TYPE_TIME) {
      const SQL_TIME_STRUCT want{c.want.hour, c.want.minute, c.want.second};
      size = sizeof want;
      EXPECT_EQ(std::memcmp(buf.at(0), &want, size), 0);
    } else {
      // Compared field by field so a failure names the wrong field.
      SQL_TIMESTAMP_STRUCT got;
      size = sizeof got;
      std::memcpy(&got, buf.at(0), size);
      EXPECT_EQ(got.year, c.want.year);
      EXPECT_EQ(got.month, c.want.month);
      EXPECT_EQ(got.day, c.want.day);
      EXPECT_EQ(got.hour, c.want.hour);
      EXPECT_EQ(got.minute, c.want.minute);
      EXPECT_EQ(got.second, c.want.second);
      EXPECT_EQ(got.fraction, c.want.fraction);
    }
    // The indicator is the size of the target struct, not of the stored text.
    EXPECT_EQ(ind, static_cast<SQLLEN>(size));
    EXPECT_TRUE(buf.untouched_from(size));
  }
}

// --- character data ---------------------------------------------------------------------------

struct piece_step {
  // Expected return code of this piece.
  SQLRETURN rc;
  // Expected bytes of the piece, not counting the terminator the test adds.
  const char* written;  // expected buffer text
  // Expected indicator: the bytes still left before this call.
  SQLLEN ind;
};

TEST_F(Conversion, CharacterPiecesWithRemainingLengths) {
  set_value("abcdefghij");
  // A 4-byte buffer takes three characters and a terminator; the indicator counts down 10, 7, 4
  // and the last piece, 1, succeeds.
  const std::vector<piece_step> steps = {
      {SQL_SUCCESS_WITH_INFO, "abc", 10},
      {SQL_SUCCESS_WITH_INFO, "def", 7},
      {SQL_SUCCESS_WITH_INFO, "ghi", 4},
      {SQL_SUCCESS, "j", 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.written);
    guarded_buffer buf(4);
    SQLLEN ind = 0;
    ASSERT_EQ(get(SQL_C_CHAR, buf.data(), 4, &ind), s.rc);
    // Each truncated piece posts 01004, the last one nothing.
    EXPECT_EQ(states(), s.rc == SQL_SUCCESS ? "" : "01004");
    EXPECT_EQ(ind, s.ind);
    const std::size_t n = std::strlen(s.written);
    // The terminator must be written right after the piece.
    EXPECT_EQ(buf.text(n + 1), std::string(s.written) + '\0');
    EXPECT_TRUE(buf.untouched_from(n + 1));
  }
  guarded_buffer buf(4);
  SQLLEN ind = 99;
  // Once the value is used up, SQL_NO_DATA leaves the indicator at 99 and the buffer untouched.
  EXPECT_EQ(get(SQL_C_CHAR, buf.data(), 4, &ind), SQL_NO_DATA);
  EXPECT_EQ(ind, 99);
  EXPECT_TRUE(buf.untouched_from(0));
}

TEST_F(Conversion, CharacterLengthOnlyCallsLeaveTheValueReadable) {
  set_value("abcdefghij");
  // a buffer with no room: nothing written, truncation reported, full length given
  for (SQLLEN length : {SQLLEN{0}, SQLLEN{-3}}) {
    guarded_buffer buf(4);
    SQLLEN ind = 0;
    EXPECT_EQ(get(SQL_C_CHAR, buf.data(), length, &ind), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(states(), "01004");
    EXPECT_EQ(ind, 10);
    EXPECT_TRUE(buf.untouched_from(0));
  }
  // no buffer at all: the length, no truncation
  SQLLEN ind = 0;
  // A null target returns only the length, without truncation, and does not use up the value; the
  // next call gets all of it.
  EXPECT_EQ(get(SQL_C_CHAR, nullptr, 100, &ind), SQL_SUCCESS);
  EXPECT_EQ(ind, 10);
  char text[16];
  EXPECT_EQ(get(SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
  EXPECT_STREQ(text, "abcdefghij");
  EXPECT_EQ(get(SQL_C_CHAR, text, sizeof text, &ind), SQL_NO_DATA);
}

// An empty value still counts as one read: a lone terminator with indicator 0, then SQL_NO_DATA.
TEST_F(Conversion, EmptyValueIsReadOnce) {
  set_value("");
  guarded_buffer buf(4);
  SQLLEN ind = 5;
  EXPECT_EQ(get(SQL_C_CHAR, buf.data(), 4, &ind), SQL_SUCCESS);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(*buf.at(0), 0);
  EXPECT_TRUE(buf.untouched_from(1));
  EXPECT_EQ(get(SQL_C_CHAR, buf.data(), 4, &ind), SQL_NO_DATA);
}

TEST_F(Conversion, CharacterPiecesFillTheBufferAcrossUtf8Sequences) {
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  // Ten bytes in all, the total the remaining lengths count down from.
  set_value("a" + e + euro + smile);  // 1 + 2 + 3 + 4 bytes
  // 3-, 5-, 2- and 5-byte buffers: every cut piece is as long as its buffer allows
  const std::vector<std::tuple<SQLLEN, std::string, SQLLEN>> pieces = {
      {3, "a\xC3", 10}, {5, "\xA9\xE2\x82\xAC", 8}, {2, "\xF0", 4}, {5, "\x9F\x98\x80", 3}};
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& [size, text, remaining] = pieces[i];
    SCOPED_TRACE(i);
    guarded_buffer buf(static_cast<std::size_t>(size));
    SQLLEN ind = 0;
    const SQLRETURN rc = get(SQL_C_CHAR, buf.data(), size, &ind);
    // Only the last piece succeeds without truncation.
    EXPECT_EQ(rc, i + 1 < pieces.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    EXPECT_EQ(ind, remaining);
    EXPECT_EQ(buf.text(text.size() + 1), text + '\0');
    EXPECT_TRUE(buf.untouched_from(text.size() + 1));
    joined += text;
  }
  EXPECT_EQ(joined, "a" + e + euro + smile);
}

// A 1-byte buffer holds only the terminator, so no value bytes are used up; both calls report the
// same 3 bytes left.
TEST_F(Conversion, BufferWithRoomForTheTerminatorOnlyMakesNoProgress) {
  set_value("\xC3\xA9z");
  for (int call = 0; call < 2; ++call) {
    guarded_buffer buf(1);
    SQLLEN ind = 0;
    ASSERT_EQ(get(SQL_C_CHAR, buf.data(), 1, &ind), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(states(), "01004");
    EXPECT_EQ(ind, 3);
    EXPECT_EQ(*buf.at(0), 0);
    EXPECT_TRUE(buf.untouched_from(1));
  }
  char text[8];
  SQLLEN ind = 0;
  // After the empty calls the whole value is still there.
  ASSERT_EQ(get(SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
  EXPECT_EQ(std::string(text), "\xC3\xA9z");
}

// With hide_rtrunc, a 300-byte value ends silently at limit_long: 100 bytes, indicator 100, no
// 01004, then SQL_NO_DATA.
TEST_F(Conversion, HideRTruncEndsLongValuesSilentlyAtLimitLong) {
  conn->settings.hide_rtrunc = 1;
  conn->settings.limit_long = 100;
  set_value(std::string(300, 'x'));
  // 101 bytes is 100 value bytes plus the terminator.
  guarded_buffer buf(101);
  SQLLEN ind = 0;
  ASSERT_EQ(get(SQL_C_CHAR, buf.data(), 101, &ind), SQL_SUCCESS);
  EXPECT_EQ(states(), "");
  EXPECT_EQ(ind, 100);
  EXPECT_EQ(buf.text(101), std::string(100, 'x') + '\0');
  EXPECT_TRUE(buf.untouched_from(101));
  EXPECT_EQ(get(SQL_C_CHAR, buf.data(), 101, &ind), SQL_NO_DATA);
}

TEST_F(Conversion, HideRTruncLeavesAValueThatFitsWhole) {
  conn->settings.hide_rtrunc = 1;
  conn->settings.limit_long = 100;
  for (const SQLSMALLINT type : {SQL_C_CHAR, SQL_C_WCHAR}) {
    SCOPED_TRACE(type);
    // Wide lengths are in bytes of 2-byte units, so every count doubles for SQL_C_WCHAR.
    const SQLLEN unit = type == SQL_C_WCHAR ? 2 : 1;
    set_value(std::string(300, 'x'));
    // asking for the length reports all of it
    guarded_buffer none(1);
    SQLLEN ind = 0;
    // Asking for the length reports the full 300 units, not the limit.
    ASSERT_EQ(get(type, none.data(), 0, &ind), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ind, 300 * unit);
    // a buffer that holds it gets it whole
    guarded_buffer buf(static_cast<std::size_t>(301 * unit));
    // A buffer holding the whole value and its terminator gets all 300 characters despite
    // limit_long.
    ASSERT_EQ(get(type, buf.data(), 301 * unit, &ind), SQL_SUCCESS);
    EXPECT_EQ(states(), "");
    EXPECT_EQ(ind, 300 * unit);
    EXPECT_TRUE(buf.untouched_from(static_cast<std::size_t>(301 * unit)));
    // The last character is present; for the wide target this is the low byte of its unit on a
    // little-endian host.
    EXPECT_EQ(*buf.at(static_cast<std::size_t>(299 * unit)), 'x');
  }
  // pieces of a value that does not fit end at LimitLong, the last one without a warning
  set_value(std::string(300, 'x'));
  // A 50-byte buffer holds 49 characters; 49 + 49 + 2 = 100, so the pieces stop at limit_long and
  // the indicator counts toward it, not toward 300.
  const std::vector<piece_step> steps = {
      {SQL_SUCCESS_WITH_INFO, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 100},
      {SQL_SUCCESS_WITH_INFO, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 51},
      {SQL_SUCCESS, "xx", 2},
  };
  for (const auto& s : steps) {
    guarded_buffer buf(50);
    SQLLEN ind = 0;
    ASSERT_EQ(get(SQL_C_CHAR, buf.data(), 50, &ind), s.rc);
    EXPECT_EQ(ind, s.ind);
    EXPECT_EQ(buf.text(std::strlen(s.written) + 1), std::string(s.written) + '\0');
  }
  guarded_buffer buf(400);
  SQLLEN ind = 0;
  // Even a large buffer gets nothing once the limit has been reached.
  EXPECT_EQ(get(SQL_C_CHAR, buf.data(), 400, &ind), SQL_NO_DATA);
}

TEST_F(Conversion, MaxLengthLimitsCharacterAndBinaryData) {
  stmt->attrs.max_length = 8;
  // max_length 8 cuts both runs at 8 bytes: character pieces of 4 plus a terminator (8 then 4
  // left), binary pieces of 5 then 3 with no terminator.
  const std::vector<std::pair<SQLSMALLINT, std::vector<piece_step>>> runs = {
      {SQL_C_CHAR, {{SQL_SUCCESS_WITH_INFO, "abcd", 8}, {SQL_SUCCESS, "efgh", 4}}},
      {SQL_C_BINARY, {{SQL_SUCCESS_WITH_INFO, "abcde", 8}, {SQL_SUCCESS, "fgh", 3}}},
  };
  for (const auto& [type, steps] : runs) {
    SCOPED_TRACE(type);
    set_value("abcdefghijklmnopqrst");
    for (const auto& s : steps) {
      guarded_buffer buf(5);
      SQLLEN ind = 0;
      ASSERT_EQ(get(type, buf.data(), 5, &ind), s.rc);
      EXPECT_EQ(ind, s.ind);
      // Only character data gets a terminator to compare.
      const std::size_t n = std::strlen(s.written) + (type == SQL_C_CHAR ? 1 : 0);
      EXPECT_EQ(buf.text(n), std::string(s.written, n));
      EXPECT_TRUE(buf.untouched_from(n));
    }
    SQLLEN ind = 0;
    char b[5];
    // After 8 bytes nothing is left, although the stored value has 20.
    EXPECT_EQ(get(type, b, 5, &ind), SQL_NO_DATA);
  }
}

TEST_F(Conversion, BoolValuesReadAsDigitsUnlessOldBool) {
  for (const int old_bool : {0, 1}) {
    conn->settings.old_bool = old_bool;
    for (const char* v : {"t", "f"}) {
      // Values "t" and "f" read as the same boolean-typed column in each round.
      set_value(v, 16, SQL_TINYINT);
      char text[4];
      SQLLEN ind = 0;
      ASSERT_EQ(get(SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
      // With old_bool the text comes back as stored, otherwise as 1 or 0.
      const std::string want = old_bool ? v : (v[0] == 't' ? "1" : "0");
      EXPECT_EQ(std::string(text), want);
    }
  }
  // The bit target gets 1 from "t" with old_bool off.
  conn->settings.old_bool = 0;
  set_value("t", 16, SQL_TINYINT);
  unsigned char bit = 9;
  SQLLEN ind = 0;
  ASSERT_EQ(get(SQL_C_BIT, &bit, 0, &ind), SQL_SUCCESS);
  EXPECT_EQ(bit, 1);
}

TEST_F(Conversion, CharacterDataInTheClientCharacterSet) {
  // setup_client_conversions is called after the character set is changed.
  conn->settings.character_set_client = my_create_string_from_cstr("ISO-8859-1");
  setup_client_conversions(conn);
  const std::string e = "\xC3\xA9";  // é in UTF-8, 0xE9 in Latin-1
  set_value(e + e + e + e);
  // Each é is two UTF-8 bytes but one client byte, so four of them count 4 client bytes; a 3-byte
  // buffer takes two plus the terminator.
  const std::vector<piece_step> steps = {
      {SQL_SUCCESS_WITH_INFO, "\xE9\xE9", 4},
      {SQL_SUCCESS, "\xE9\xE9", 2},
  };
  for (const auto& s : steps) {
    guarded_buffer buf(3);
    SQLLEN ind = 0;
    ASSERT_EQ(get(SQL_C_CHAR, buf.data(), 3, &ind), s.rc);
    EXPECT_EQ(ind, s.ind);
    EXPECT_EQ(buf.text(3), std::string(s.written) + '\0');
    EXPECT_TRUE(buf.untouched_from(3));
  }
  // a character the client set cannot hold becomes '?'
  set_value("a\xE2\x82\xAC");
  char text[8];
  SQLLEN ind = 0;
  ASSERT_EQ(get(SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
  EXPECT_STREQ(text, "a?");
  EXPECT_EQ(ind, 2);
  // ConvToUtf: the application wants the UTF-8 bytes
  conn->settings.conv_to_utf = 1;
  set_value(e);
  ASSERT_EQ(get(SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
  EXPECT_EQ(std::string(text), e);
  EXPECT_EQ(ind, 2);
}

TEST_F(Conversion, ClientCharacterSetPiecesFillTheBufferAcrossCharacters) {
  conn->settings.character_set_client = my_create_string_from_cstr("EUC-JP");
  setup_client_conversions(conn);
  // "a", then HIRAGANA A and I: three bytes each in UTF-8, two in EUC-JP
  set_value("a\xE3\x81\x82\xE3\x81\x84");
  const std::vector<piece_step> steps = {
      {SQL_SUCCESS_WITH_INFO, "a\xA4", 5},
      {SQL_SUCCESS_WITH_INFO, "\xA2\xA4", 3},
      {SQL_SUCCESS, "\xA4", 1},
  };
  for (const auto& s : steps) {
    guarded_buffer buf(3);
    SQLLEN ind = 0;
    ASSERT_EQ(get(SQL_C_CHAR, buf.data(), 3, &ind), s.rc);
    EXPECT_EQ(ind, s.ind);
    // n covers the piece and its terminator.
    const std::size_t n = std::strlen(s.written) + 1;
    EXPECT_EQ(buf.text(n), std::string(s.written, n));
    EXPECT_TRUE(buf.untouched_from(n));
  }
}

TEST_F(Conversion, ByteaReadAsCharacterGivesItsHexDigits) {
  // Read as character data, the value keeps its hex digits as stored, case included, without the
  // leading backslash and x; the indicator is 4.
  set_value("\\x0a1B", 17, SQL_LONGVARBINARY);
  char text[8];
  SQLLEN ind = 0;
  ASSERT_EQ(get(SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
  EXPECT_STREQ(text, "0a1B");
  EXPECT_EQ(ind, 4);
}

// --- wide character data ----------------------------------------------------------------------

TEST_F(Conversion, WidePiecesFillTheBufferAcrossSurrogatePairs) {
  // "ab", U+1F600 (a surrogate pair), "cd": six UTF-16 units
  set_value(
      "ab\xF0\x9F\x98\x80"
      "cd");
  struct wide_step {
    SQLLEN size;
    SQLRETURN rc;
    std::u16string written;
    SQLLEN ind;
  };
  // Sizes in bytes: 8 holds three units and the zero unit; the indicator, 12, counts the six units
  // left as bytes.
  const std::vector<wide_step> steps = {
      {8, SQL_SUCCESS_WITH_INFO, u"ab\xD83D", 12},  // the pair's first half ends the piece
      {4, SQL_SUCCESS_WITH_INFO, u"\xDE00", 6},     // its second half starts the next
      {5, SQL_SUCCESS_WITH_INFO, u"c", 4},          // an odd length: whole units only
      {8, SQL_SUCCESS, u"d", 2},
  };
  std::u16string joined;
  for (const auto& s : steps) {
    guarded_buffer buf(static_cast<std::size_t>(s.size));
    SQLLEN ind = 0;
    ASSERT_EQ(get(SQL_C_WCHAR, buf.data(), s.size, &ind), s.rc);
    EXPECT_EQ(states(), s.rc == SQL_SUCCESS ? "" : "01004");
    EXPECT_EQ(ind, s.ind);
    // Filled with '?' so a unit that was not written cannot match; one extra unit covers the
    // terminator.
    std::u16string got(s.written.size() + 1, u'?');
    std::memcpy(got.data(), buf.at(0), got.size() * 2);
    EXPECT_EQ(got, s.written + u'\0');
    // Nothing past the terminator may change.
    EXPECT_TRUE(buf.untouched_from(got.size() * 2));
    joined += s.written;
  }
  // The halves of the pair join back into the original character.
  EXPECT_EQ(joined, u"ab\U0001F600cd");
  SQLWCHAR w[4];
  SQLLEN ind = 0;
  EXPECT_EQ(get(SQL_C_WCHAR, w, sizeof w, &ind), SQL_NO_DATA);

  // the split pair belongs to its row: the next row, loaded as fetch loads it, starts afresh
  set_value("\xF0\x9F\x98\x80");
  // Four bytes take only the pair's first half, leaving its second half pending.
  ASSERT_EQ(get(SQL_C_WCHAR, w, 4, &ind), SQL_SUCCESS_WITH_INFO);
  // The storage is replaced by hand with a new value, its read offset reset and missing cleared.
  data_storage& st = stmt->ird->records[0].storage;
  st.value = "xy";
  st.alloc_length = 2;
  st.read_offset = 0;
  st.missing = false;
  // The new value comes back whole, with no leftover half from the previous one.
  ASSERT_EQ(get(SQL_C_WCHAR, w, sizeof w, &ind), SQL_SUCCESS);
  // Read as a zero-terminated UTF-16 string.
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(w)), u"xy");
}

TEST_F(Conversion, WideBuffersNeedRoomForTheUnitsAndAZeroUnit) {
  set_value("xyz");
  // 7 bytes hold three units: two characters and the zero unit, never a fourth unit
  guarded_buffer buf(7);
  SQLLEN ind = 0;
  // Seven bytes round down to three whole units; the indicator, 6, is the three units left, in
  // bytes.
  ASSERT_EQ(get(SQL_C_WCHAR, buf.data(), 7, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ind, 6);
  const char16_t want[] = u"xy";
  EXPECT_EQ(std::memcmp(buf.at(0), want, sizeof want), 0);
  EXPECT_TRUE(buf.untouched_from(sizeof want));
  // one byte holds not even the zero unit
  guarded_buffer one(1);
  // One byte cannot hold the zero unit: nothing is written and nothing is used up.
  ASSERT_EQ(get(SQL_C_WCHAR, one.data(), 1, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(states(), "01004");
  EXPECT_EQ(ind, 2);  // "z" is what is left
  EXPECT_TRUE(one.untouched_from(0));
  // the whole value
  set_value("\xC3\xA9t\xC3\xA9");
  SQLWCHAR w[8];
  // Each of the three characters is one unit, so the indicator is 6 bytes.
  ASSERT_EQ(get(SQL_C_WCHAR, w, sizeof w, &ind), SQL_SUCCESS);
  EXPECT_EQ(ind, 6);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(w)), u"\u00E9t\u00E9");
}

TEST_F(Conversion, WideTargetGetsUtf8BytesWithConvWToUtf) {
  // With conv_w_to_utf a wide target receives UTF-8 bytes, a single zero byte and a byte count.
  conn->settings.conv_w_to_utf = 1;
  set_value("\xC3\xA9");
  guarded_buffer buf(8);
  SQLLEN ind = 0;
  ASSERT_EQ(get(SQL_C_WCHAR, buf.data(), 8, &ind), SQL_SUCCESS);
  EXPECT_EQ(ind, 2);
  EXPECT_EQ(buf.text(3), std::string("\xC3\xA9") + '\0');
  EXPECT_TRUE(buf.untouched_from(3));
}

// --- binary data ------------------------------------------------------------------------------

TEST_F(Conversion, BinaryFromByteaAndFromOtherTypes) {
  struct b_case {
    const char* what;
    std::string stored;
    std::int32_t oid;
    SQLRETURN rc;
    const char* state;
    std::string bytes;
  };
  // Bytea values decode from the hex form or the escape form, where a doubled backslash is one
  // backslash and three octal digits one byte; text columns are copied byte for byte. Malformed
  // hex or escapes give 22018.
  const std::vector<b_case> cases = {
      {"hex", "\\x0a1B", 17, SQL_SUCCESS, "", std::string("\x0A\x1B", 2)},
      {"empty hex", "\\x", 17, SQL_SUCCESS, "", ""},
      {"escape form", "a\\\\b\\001\\377", 17, SQL_SUCCESS, "", std::string("a\\b\x01\xFF", 5)},
      {"text column", "hi\xC3\xA9", 25, SQL_SUCCESS, "", "hi\xC3\xA9"},
      {"bad hex digit", "\\x0g", 17, SQL_ERROR, "22018", ""},
      {"odd hex length", "\\x0a1", 17, SQL_ERROR, "22018", ""},
      {"bad escape", "a\\9", 17, SQL_ERROR, "22018", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Binary storage for bytea codes, character storage otherwise.
    set_value(c.stored, c.oid, c.oid == 17 ? SQL_LONGVARBINARY : SQL_LONGVARCHAR);
    guarded_buffer buf(16);
    SQLLEN ind = -9;
    ASSERT_EQ(get(SQL_C_BINARY, buf.data(), 16, &ind), c.rc);
    EXPECT_EQ(states(), c.state);
    // On error only the state is checked here.
    if (c.rc == SQL_ERROR) continue;
    // The indicator counts decoded bytes, e.g. 5 for the escape form.
    EXPECT_EQ(ind, static_cast<SQLLEN>(c.bytes.size()));
    EXPECT_EQ(buf.text(c.bytes.size()), c.bytes);
    EXPECT_TRUE(buf.untouched_from(c.bytes.size()));
  }
}

TEST_F(Conversion, BinaryPieces) {
  set_value("\\x000102030405", 17, SQL_LONGVARBINARY);
  guarded_buffer none(4);
  SQLLEN ind = 0;
  // Length 0 reports the 6 decoded bytes, not the length of the stored text, and writes nothing.
  ASSERT_EQ(get(SQL_C_BINARY, none.data(), 0, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ind, 6);
  EXPECT_TRUE(none.untouched_from(0));

  // Four bytes with 6 left, then the last two with 2 left.
  const std::vector<std::pair<std::string, SQLLEN>> pieces = {
      {std::string("\x00\x01\x02\x03", 4), 6}, {std::string("\x04\x05", 2), 2}};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    guarded_buffer buf(4);
    ASSERT_EQ(get(SQL_C_BINARY, buf.data(), 4, &ind), i == 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    EXPECT_EQ(ind, pieces[i].second);
    EXPECT_EQ(buf.text(pieces[i].first.size()), pieces[i].first);
    EXPECT_TRUE(buf.untouched_from(pieces[i].first.size()));
  }
  guarded_buffer buf(4);
  // Nothing is left after the last piece.
  EXPECT_EQ(get(SQL_C_BINARY, buf.data(), 4, &ind), SQL_NO_DATA);
}

// --- NULL values and target types -------------------------------------------------------------

TEST_F(Conversion, NullValues) {
  // A NULL value behaves the same for every target type.
  for (const SQLSMALLINT type :
       {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_SLONG, SQL_C_TYPE_DATE, SQL_C_NUMERIC, SQL_C_BINARY}) {
    SCOPED_TRACE(type);
    set_value(std::nullopt, 23, SQL_INTEGER);
    guarded_buffer buf(32);
    // Without an indicator a NULL cannot be reported: 22002, nothing written, and the value is not
    // used up.
    ASSERT_EQ(get(type, buf.data(), 32, nullptr), SQL_ERROR);
    EXPECT_EQ(states(), "22002");
    EXPECT_TRUE(buf.untouched_from(0));

    SQLLEN ind = 0, octet = 77;
    // With an indicator: SQL_NULL_DATA in ind, 0 in octet, no byte written.
    ASSERT_EQ(get(type, buf.data(), 32, &ind, 1, &octet), SQL_SUCCESS);
    EXPECT_EQ(ind, SQL_NULL_DATA);
    EXPECT_EQ(octet, 0);
    EXPECT_TRUE(buf.untouched_from(0));
    // The NULL counts as the one read of the value.
    EXPECT_EQ(get(type, buf.data(), 32, &ind), SQL_NO_DATA);
  }
}

// With a separate octet buffer the length goes there and the indicator gets 0, not the length.
TEST_F(Conversion, LengthGoesToTheOctetLengthBufferWhenThereIsOne) {
  set_value("hello");
  char text[8];
  SQLLEN ind = 5, octet = 0;
  ASSERT_EQ(get(SQL_C_CHAR, text, sizeof text, &ind, 1, &octet), SQL_SUCCESS);
  EXPECT_EQ(octet, 5);
  EXPECT_EQ(ind, 0);
  set_value("hello");
  SQLLEN both = 0;
  // When both point to one variable, the length, 5, is what is left in it.
  ASSERT_EQ(get(SQL_C_CHAR, text, sizeof text, &both, 1, &both), SQL_SUCCESS);
  EXPECT_EQ(both, 5);
}

TEST_F(Conversion, DefaultArdAndUnconvertibleTargetTypes) {
  set_value("42", 23, SQL_INTEGER);
  guarded_buffer buf(8);
  SQLLEN ind = 0;
  // The default type for an integer column is a 4-byte signed integer.
  ASSERT_EQ(get(SQL_C_DEFAULT, buf.data(), 0, &ind), SQL_SUCCESS);  // int4: SQL_C_SLONG
  EXPECT_EQ(ind, 4);
  std::int32_t v = 0;
  std::memcpy(&v, buf.at(0), 4);
  EXPECT_EQ(v, 42);
  EXPECT_TRUE(buf.untouched_from(4));

  set_value("42", 23, SQL_INTEGER, 2);
  // SQL_ARD_TYPE takes the type from the ARD record for the column, index 1 for column 2.
  stmt->ard->records.resize(2);
  stmt->ard->records[1].concise_type = SQL_C_CHAR;
  char text[8];
  ASSERT_EQ(get(SQL_ARD_TYPE, text, sizeof text, &ind, 2), SQL_SUCCESS);
  EXPECT_STREQ(text, "42");
  EXPECT_EQ(ind, 2);

  set_value("42", 23, SQL_INTEGER, 3);
  // Column 3 has no ARD record, so its type is invalid: HY003.
  EXPECT_EQ(get(SQL_ARD_TYPE, text, sizeof text, &ind, 3), SQL_ERROR);
  EXPECT_EQ(states(), "HY003");

  // A GUID, an interval and an unknown code are all rejected as unconvertible with 07006.
  for (const int type : {SQL_C_GUID, SQL_C_INTERVAL_DAY, 1234}) {
    set_value("42", 23, SQL_INTEGER);
    EXPECT_EQ(get(static_cast<SQLSMALLINT>(type), text, sizeof text, &ind), SQL_ERROR);
    EXPECT_EQ(states(), "07006");
  }
}

TEST_F(Conversion, BookmarkColumn) {
  // Column 0 reads the row's bookmark instead of an IRD record.
  stmt->row_bookmark = 5;
  std::uint64_t b = 0;
  SQLLEN ind = 0;
  ASSERT_EQ(get(SQL_C_UBIGINT, &b, 0, &ind, 0), SQL_SUCCESS);
  EXPECT_EQ(b, 5u);
  EXPECT_EQ(ind, 8);
  guarded_buffer buf(2);
  // Read as binary the bookmark is 4 bytes, so a 2-byte buffer truncates; its first byte is 5 on a
  // little-endian host.
  ASSERT_EQ(get(SQL_C_BINARY, buf.data(), 2, &ind, 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ind, 4);
  EXPECT_EQ(*buf.at(0), 5);
  EXPECT_TRUE(buf.untouched_from(2));
}

// --- SQLGetData's own checks ----------------------------------------------------------------

TEST_F(Conversion, GetDataNeedsARowAValidColumnAndABookmarkType) {
  set_value("7", 23, SQL_INTEGER);
  std::int32_t v = 0;
  SQLLEN ind = 0;
  clear_errors(stmt);
  // get_data_entry checks the statement first: with no valid row it posts 24000. It does not clear
  // diagnostics itself, so each call here is preceded by clear_errors.
  EXPECT_EQ(get_data_entry(stmt, 1, SQL_C_SLONG, &v, 0, &ind), SQL_ERROR);
  EXPECT_EQ(states(), "24000");

  stmt->row_valid = 1;
  clear_errors(stmt);
  // Column 2 is past the IRD's single record.
  EXPECT_EQ(get_data_entry(stmt, 2, SQL_C_SLONG, &v, 0, &ind), SQL_ERROR);
  EXPECT_EQ(states(), "07009");

  clear_errors(stmt);
  // Column 0 is rejected while bookmarks are off.
  EXPECT_EQ(get_data_entry(stmt, 0, SQL_C_UBIGINT, &v, 0, &ind), SQL_ERROR);  // bookmarks off
  EXPECT_EQ(states(), "07009");
  stmt->attrs.use_bookmarks = SQL_UB_VARIABLE;
  clear_errors(stmt);
  // With variable bookmarks on, a bookmark read as a 4-byte integer is an invalid type.
  EXPECT_EQ(get_data_entry(stmt, 0, SQL_C_SLONG, &v, 0, &ind), SQL_ERROR);
  EXPECT_EQ(states(), "HY003");
  stmt->row_bookmark = 3;
  std::uint64_t b = 0;
  clear_errors(stmt);
  EXPECT_EQ(get_data_entry(stmt, 0, SQL_C_UBIGINT, &b, 0, &ind), SQL_SUCCESS);
  EXPECT_EQ(b, 3u);

  clear_errors(stmt);
  // Through the entry point the default type also reads 7 as 4 bytes, and a second read gives
  // SQL_NO_DATA.
  ASSERT_EQ(get_data_entry(stmt, 1, SQL_C_DEFAULT, &v, 0, &ind), SQL_SUCCESS);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(ind, 4);
  EXPECT_EQ(get_data_entry(stmt, 1, SQL_C_DEFAULT, &v, 0, &ind), SQL_NO_DATA);
}

}  // namespace
