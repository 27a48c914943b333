// The magnitude is built in a 16-byte little-endian accumulator: every decimal digit multiplies
// it by ten and adds the digit, and a carry out of the top byte means the number needs more
// than 128 bits.

#include "numeric.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using magnitude = std::array<std::uint8_t, SQL_MAX_NUMERIC_LEN>;

// accumulator = accumulator * 10 + digit; false when the result does not fit.
bool times_ten_plus(magnitude& m, unsigned digit) {
  unsigned carry = digit;
  for (auto& byte : m) {
    const unsigned v = byte * 10u + carry;
    byte = static_cast<std::uint8_t>(v & 0xFF);
    carry = v >> 8;
  }
  return carry == 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int string_to_numeric(std::string_view text, SQL_NUMERIC_STRUCT& out, int precision, int scale) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::uint8_t sign = 1;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    sign = text[i] == '-' ? 0 : 1;
    ++i;
  }
  magnitude m{};
  bool seen_point = false, seen_digit = false, nonzero = false;
  int fraction_digits = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) return -1;
    seen_digit = true;
    if (seen_point) ++fraction_digits;
    if (c != '0') nonzero = true;
    if (!times_ten_plus(m, static_cast<unsigned>(c - '0'))) return -2;
  }
  if (!seen_digit) return -1;
  const int stored_scale = scale + fraction_digits;
  if (stored_scale > std::numeric_limits<SQLSCHAR>::max() ||
      stored_scale < std::numeric_limits<SQLSCHAR>::min())
    return -2;
  out.precision = static_cast<SQLCHAR>(precision);
  out.scale = static_cast<SQLSCHAR>(stored_scale);
  out.sign = nonzero ? sign : 1;
  std::memcpy(out.val, m.data(), m.size());
  return 0;
}
