// The magnitude is built by decimal_magnitude; a carry out of its top limb means the number
// needs more than 128 bits.

#include "numeric.h"

#include <cstdint>
#include <limits>

namespace {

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
  decimal_magnitude m;
  bool seen_point = false, seen_digit = false, nonzero = false;
  int fraction_digits = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seen_point) {
      seen_point = true;
      continue;
    }
    // (a number already too large is reported as such, as it would have been on its digit)
    if (!is_digit(c)) return m.fits() ? -1 : -2;
    seen_digit = true;
    if (seen_point) ++fraction_digits;
    if (c != '0') nonzero = true;
    m.add_digit(static_cast<unsigned>(c - '0'));
  }
  if (!m.fits()) return -2;
  if (!seen_digit) return -1;
  const int stored_scale = scale + fraction_digits;
  if (stored_scale > std::numeric_limits<SQLSCHAR>::max() ||
      stored_scale < std::numeric_limits<SQLSCHAR>::min())
    return -2;
  out.precision = static_cast<SQLCHAR>(precision);
  out.scale = static_cast<SQLSCHAR>(stored_scale);
  out.sign = nonzero ? sign : 1;
  m.store(out.val);
  return 0;
}
