// Numeric targets: the integer types and bit, float and double, and SQL_NUMERIC_STRUCT.
//
// Integer and numeric targets read the server's decimal text: optional white space around an
// optional sign, digits, optionally a point with more digits, and optionally an exponent ("e"
// or "E", a sign, digits; floating-point columns print large and small values so). The full
// value is checked against the target's range (22003 outside it, never wrapped); "Infinity" is
// outside every range (22003). Anything else (letters, "NaN", a second point, a lone sign) is
// not a number (22018). Floating-point targets read any text std::from_chars takes in its
// general format (locale-free), so exponents and the server's "Infinity" and "NaN" are read as
// well.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "my_data_internal.h"
#include "numeric.h"

namespace {

struct decimal_text {
  bool negative = false;
  std::string integer_digits;   // may be empty (".5")
  std::string fraction_digits;  // may be empty
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An exponent beyond this moves every digit out of any target's reach: it is cut to it.
constexpr long max_exponent = 400;

// Moves the point of `d` by `exponent` places (right for positive), so that the digits say the
// same number without an exponent.
void apply_exponent(decimal_text& d, long exponent) {
  if (exponent > 0) {
    const auto n = static_cast<std::size_t>(exponent);
    std::string moved = d.fraction_digits.substr(0, std::min(n, d.fraction_digits.size()));
    moved.append(n - moved.size(), '0');
    d.integer_digits += moved;
    d.fraction_digits.erase(0, std::min(n, d.fraction_digits.size()));
  } else if (exponent < 0) {
    const auto n = static_cast<std::size_t>(-exponent);
    std::string moved = d.integer_digits.substr(d.integer_digits.size() - std::min(n, d.integer_digits.size()));
    moved.insert(0, n - moved.size(), '0');
    d.integer_digits.erase(d.integer_digits.size() - std::min(n, d.integer_digits.size()));
    d.fraction_digits = moved + d.fraction_digits;
  }
}

std::optional<decimal_text> parse_decimal(std::string_view text) {
  text = trim_spaces(text);
  decimal_text d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  const std::size_t int_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  d.integer_digits = text.substr(int_start, i - int_start);
  if (i < text.size() && text[i] == '.') {
    const std::size_t frac_start = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    d.fraction_digits = text.substr(frac_start, i - frac_start);
  }
  if (d.integer_digits.empty() && d.fraction_digits.empty()) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // an approximate numeric literal, as floating-point columns print large and small values
    ++i;
    bool negative_exponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
    const std::size_t exp_start = i;
    long exponent = 0;
    for (; i < text.size() && is_digit(text[i]); ++i)
      exponent = std::min(exponent * 10 + (text[i] - '0'), max_exponent);
    if (i == exp_start) return std::nullopt;
    apply_exponent(d, negative_exponent ? -exponent : exponent);
  }
  if (i != text.size()) return std::nullopt;
  return d;
}

// "Infinity" or "-Infinity" (any case), as floating-point and numeric columns print them.
bool is_infinity(std::string_view text) {
  text = trim_spaces(text);
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  constexpr std::string_view word = "infinity";
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if ((text[i] | 0x20) != word[i]) return false;
  return true;
}

bool all_zeros(std::string_view digits) {
  return digits.find_first_not_of('0') == std::string_view::npos;
}

struct integer_target {
  SQLSMALLINT type;
  std::int64_t min;
  std::uint64_t max;
  std::size_t bytes;
};

constexpr integer_target integer_targets[] = {
    {SQL_C_LONG, INT32_MIN, INT32_MAX, 4},   {SQL_C_SLONG, INT32_MIN, INT32_MAX, 4},
    {SQL_C_ULONG, 0, UINT32_MAX, 4},         {SQL_C_SHORT, INT16_MIN, INT16_MAX, 2},
    {SQL_C_SSHORT, INT16_MIN, INT16_MAX, 2}, {SQL_C_USHORT, 0, UINT16_MAX, 2},
    {SQL_C_TINYINT, INT8_MIN, INT8_MAX, 1},  {SQL_C_STINYINT, INT8_MIN, INT8_MAX, 1},
    {SQL_C_UTINYINT, 0, UINT8_MAX, 1},       {SQL_C_SBIGINT, INT64_MIN, INT64_MAX, 8},
    {SQL_C_UBIGINT, 0, UINT64_MAX, 8},       {SQL_C_BIT, 0, 1, 1},
};

// The integer C type codes lie between these two; a table indexed by the code finds the entry
// of integer_targets without a search.
constexpr int lowest_integer_code = SQL_C_UTINYINT, highest_integer_code = SQL_C_SHORT;
static_assert(lowest_integer_code == -28 && highest_integer_code == 5);

constexpr auto integer_target_index = [] {
  std::array<std::int8_t, highest_integer_code - lowest_integer_code + 1> index{};
  index.fill(-1);
  for (std::size_t i = 0; i < std::size(integer_targets); ++i)
    index[static_cast<std::size_t>(integer_targets[i].type - lowest_integer_code)] =
        static_cast<std::int8_t>(i);
  return index;
}();

const integer_target* find_integer_target(SQLSMALLINT type) {
  if (type < lowest_integer_code || type > highest_integer_code) return nullptr;
  const int i = integer_target_index[static_cast<std::size_t>(type - lowest_integer_code)];
  return i < 0 ? nullptr : &integer_targets[i];
}

// The magnitude's bit pattern in the target's width, two's complement for negative values
// (the range check has already been passed); little-endian like the machine.
void store_integer(const get_data_call& c, const integer_target& t, bool negative,
                   std::uint64_t magnitude) {
  const std::uint64_t bits = negative ? ~magnitude + 1 : magnitude;
  unsigned char out[8];
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
  switch (t.bytes) {  // a copy of a constant size needs no call
    case 1: c.write_fixed(out, 1); break;
    case 2: c.write_fixed(out, 2); break;
    case 4: c.write_fixed(out, 4); break;
    default: c.write_fixed(out, 8); break;
  }
}

}  // namespace

bool is_integer_target(SQLSMALLINT target_type) {
  return find_integer_target(target_type) != nullptr;
}

namespace {

// The magnitude checked against the target's range and stored; then 01S07 when the fraction
// that was dropped is not zero.
SQLRETURN store_in_range(const get_data_call& c, const integer_target& t, bool sign_negative,
                         std::uint64_t magnitude, bool fraction_cut) {
  const bool negative = sign_negative && magnitude != 0;
  bool in_range = magnitude <= t.max;
  if (negative) {
    // |min| computed without overflowing for INT64_MIN
    in_range = t.min < 0 && magnitude - 1 <= static_cast<std::uint64_t>(-(t.min + 1));
  }
  if (!in_range) return c.fail("22003");
  store_integer(c, t, negative, magnitude);
  if (fraction_cut) return c.fail("01S07");
  return SQL_SUCCESS;
}

// The text as the server prints an integer: an optional sign and nothing but digits, read in
// one pass into its sign and magnitude.
enum class plain_integer { no, too_large, read };

plain_integer read_plain_integer(std::string_view text, bool& negative, std::uint64_t& magnitude) {
  std::size_t i = 0;
  negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return plain_integer::no;
  std::uint64_t v = 0;
  bool overflow = false;
  // 19 digits always fit in 64 bits; only longer texts need the overflow checks
  const bool checked = text.size() - i > 19;
  for (; i < text.size(); ++i) {
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(text[i])) - unsigned{'0'};
    if (digit > 9) return plain_integer::no;
    if (checked) {
      overflow |= __builtin_mul_overflow(v, 10u, &v);
      overflow |= __builtin_add_overflow(v, digit, &v);
    } else {
      v = v * 10 + digit;
    }
  }
  magnitude = v;
  return overflow ? plain_integer::too_large : plain_integer::read;
}

}  // namespace

SQLRETURN convert_to_integer(const get_data_call& c, SQLSMALLINT target_type,
                             std::string_view text) {
  const integer_target* t = find_integer_target(target_type);
  std::uint64_t magnitude = 0;
  bool negative = false;
  if (t != nullptr) {
    // the common case, read straight from the stored text
    switch (read_plain_integer(text, negative, magnitude)) {
      case plain_integer::read: return store_in_range(c, *t, negative, magnitude, false);
      case plain_integer::too_large: return c.fail("22003");
      case plain_integer::no: break;
    }
  }
  if (t != nullptr && is_infinity(text)) return c.fail("22003");
  const auto d = parse_decimal(text);
  if (t == nullptr || !d) return c.fail("22018");
  if (!d->integer_digits.empty()) {
    const auto [end, ec] = std::from_chars(
        d->integer_digits.data(), d->integer_digits.data() + d->integer_digits.size(), magnitude);
    if (ec == std::errc::result_out_of_range) return c.fail("22003");
    if (ec != std::errc() || end != d->integer_digits.data() + d->integer_digits.size())
      return c.fail("22018");
  }
  return store_in_range(c, *t, d->negative, magnitude, !all_zeros(d->fraction_digits));
}

SQLRETURN convert_to_floating(const get_data_call& c, SQLSMALLINT target_type,
                              std::string_view text) {
  text = trim_spaces(text);
  // from_chars takes a minus sign but no plus sign.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (target_type == SQL_C_FLOAT) {
    float v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec == std::errc::result_out_of_range) return c.fail("22003");
    if (ec != std::errc() || end != last) return c.fail("22018");
    c.write_fixed(&v, sizeof v);
  } else {
    double v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec == std::errc::result_out_of_range) return c.fail("22003");
    if (ec != std::errc() || end != last) return c.fail("22018");
    c.write_fixed(&v, sizeof v);
  }
  return SQL_SUCCESS;
}

namespace {

// The number as the server prints a numeric value: an optional sign, digits with at most one
// point, nothing else, and at most 38 digits once the integer part's leading zeros are gone
// (so that the magnitude fits without a question). Read in one pass, straight into `out` with
// the precision and scale the general path below gives such a number; false for any other text.
bool read_plain_numeric(std::string_view text, SQL_NUMERIC_STRUCT& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  decimal_magnitude m;
  std::size_t whole_digits = 0;  // integer digits from the first that is not zero
  for (; i < text.size() && is_digit(text[i]); ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (digit == 0 && whole_digits == 0) continue;
    ++whole_digits;
    m.add_digit(digit);
  }
  const std::size_t integer_end = i;
  std::size_t fraction_digits = 0;
  bool nonzero = whole_digits != 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      ++fraction_digits;
      nonzero |= text[i] != '0';
      m.add_digit(static_cast<unsigned>(text[i] - '0'));
    }
  }
  constexpr std::size_t max_plain_digits = 38;  // 10^38 - 1 < 2^128
  if (i != text.size() || whole_digits + fraction_digits > max_plain_digits) return false;
  const bool has_integer_digit = integer_end > 0 && is_digit(text[integer_end - 1]);
  if (!has_integer_digit && fraction_digits == 0) return false;
  m.fits();
  const std::size_t precision =
      whole_digits != 0 ? whole_digits + fraction_digits : std::max<std::size_t>(fraction_digits, 1);
  out.precision = static_cast<SQLCHAR>(precision);
  out.scale = static_cast<SQLSCHAR>(fraction_digits);
  out.sign = negative && nonzero ? 0 : 1;
  m.store(out.val);
  return true;
}

// The same for a number of at most 19 digits (zeros before the first significant integer digit
// not counted), the common case: its magnitude fits in 64 bits, gathered as it is read.
bool read_short_numeric(std::string_view text, SQL_NUMERIC_STRUCT& out) {
  constexpr std::size_t max_short_digits = 19;  // 10^19 - 1 < 2^64
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  std::uint64_t magnitude = 0;  // wraps past 19 digits, which are refused below
  std::size_t whole_digits = 0;
  const char* const integer_start = p;
  for (; p != end && is_digit(*p); ++p) {
    const auto digit = static_cast<unsigned>(*p - '0');
    if (digit == 0 && whole_digits == 0) continue;
    ++whole_digits;
    magnitude = magnitude * 10 + digit;
  }
  const bool has_integer_digit = p != integer_start;
  std::size_t fraction_digits = 0;
  bool nonzero = whole_digits != 0;
  if (p != end && *p == '.') {
    for (++p; p != end && is_digit(*p); ++p) {
      ++fraction_digits;
      nonzero |= *p != '0';
      magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
    }
  }
  if (p != end || whole_digits + fraction_digits > max_short_digits) return false;
  if (!has_integer_digit && fraction_digits == 0) return false;
  const std::size_t precision =
      whole_digits != 0 ? whole_digits + fraction_digits : std::max<std::size_t>(fraction_digits, 1);
  out.precision = static_cast<SQLCHAR>(precision);
  out.scale = static_cast<SQLSCHAR>(fraction_digits);
  out.sign = negative && nonzero ? 0 : 1;
  for (std::size_t i = 0; i < SQL_MAX_NUMERIC_LEN; ++i)
    out.val[i] = i < 8 ? static_cast<SQLCHAR>(magnitude >> (8 * i)) : 0;
  return true;
}

}  // namespace

SQLRETURN convert_to_numeric(const get_data_call& c, std::string_view text) {
  {
    SQL_NUMERIC_STRUCT value{};
    if (read_short_numeric(text, value) || read_plain_numeric(text, value)) {
      c.write_fixed(&value, sizeof value);
      return SQL_SUCCESS;
    }
  }
  if (is_infinity(text)) return c.fail("22003");
  const auto d = parse_decimal(text);
  if (!d) return c.fail("22018");
  // The magnitude has room for 39 decimal digits (2^128 - 1 has 39) and the scale must fit a
  // signed byte: fraction digits beyond that are cut (01S07 when a cut digit is not zero); a
  // number whose integer part alone does not fit is out of range.
  const std::string_view integer_digits = d->integer_digits;
  std::string_view whole =
      integer_digits.substr(std::min(integer_digits.find_first_not_of('0'), integer_digits.size()));
  constexpr std::size_t max_digits = 39;
  constexpr std::size_t max_scale = std::numeric_limits<SQLSCHAR>::max();
  if (whole.size() > max_digits) return c.fail("22003");
  const std::string_view fraction_digits = d->fraction_digits;
  std::string_view fraction = fraction_digits.substr(0, std::min(fraction_digits.size(), max_scale));
  if (whole.empty()) {
    // Leading zeros of the fraction count for the scale only.
    const std::size_t zeros = std::min(fraction.find_first_not_of('0'), fraction.size());
    if (fraction.size() - zeros > max_digits) fraction = fraction.substr(0, zeros + max_digits);
  } else if (whole.size() + fraction.size() > max_digits) {
    fraction = fraction.substr(0, max_digits - whole.size());
  }
  SQL_NUMERIC_STRUCT value{};
  for (;;) {
    std::string number = d->negative ? "-" : "";
    number.append(whole.empty() ? std::string_view("0") : whole);
    if (!fraction.empty()) number.append(".").append(fraction);
    const std::size_t leading =
        std::min(number.find_first_not_of("-0."), number.size());  // zeros before the digits
    std::size_t significant = 0;
    for (std::size_t i = leading; i < number.size(); ++i) significant += is_digit(number[i]);
    const int precision =
        static_cast<int>(std::max({significant, fraction.size(), std::size_t{1}}));
    const int rc = string_to_numeric(number, value, precision, 0);
    if (rc == 0) break;
    if (rc != -2 || fraction.empty()) return c.fail("22003");
    fraction.remove_suffix(1);
  }
  c.write_fixed(&value, sizeof value);
  if (!all_zeros(fraction_digits.substr(fraction.size()))) return c.fail("01S07");
  return SQL_SUCCESS;
}
