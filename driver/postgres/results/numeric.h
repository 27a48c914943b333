// Decimal text to SQL_NUMERIC_STRUCT, the form ODBC hands exact numbers to applications in.
#pragma once

#include <cstdint>
#include <string_view>

#include "odbc.h"

// Reads `text` (optional leading spaces, an optional sign, decimal digits with at most one
// point, nothing else) into `out`: precision as given, scale = `scale` plus the number of
// digits after the point, sign 1 for positive (and zero) or 0 for negative, and the magnitude
// as an unsigned 128-bit integer, least significant byte first.
// Returns 0; -1 when the text is not of that form; -2 when the magnitude needs more than 128
// bits or the scale does not fit its signed byte. `out` is left untouched on failure.
int string_to_numeric(std::string_view text, SQL_NUMERIC_STRUCT& out, int precision, int scale);

// An unsigned 128-bit magnitude built from decimal digits, most significant first. Digits are
// gathered nine at a time in a 32-bit word and then folded into four 32-bit limbs, so a long
// number costs a few multiplications per nine digits rather than one pass over sixteen bytes
// per digit.
class decimal_magnitude {
 public:
  void add_digit(unsigned digit) {
    pending_ = pending_ * 10u + digit;
    if (++pending_count_ == 9) flush();
  }
  // false when the number needs more than 128 bits.
  bool fits() {
    flush();
    return !overflow_;
  }
  // The magnitude, least significant byte first (call fits() first).
  void store(SQLCHAR (&out)[SQL_MAX_NUMERIC_LEN]) const {
    for (std::size_t i = 0; i < SQL_MAX_NUMERIC_LEN; ++i)
      out[i] = static_cast<SQLCHAR>(limbs_[i / 4] >> (8 * (i % 4)));
  }

 private:
  void flush() {
    if (pending_count_ == 0) return;
    static constexpr std::uint32_t powers[] = {1,      10,      100,      1000,     10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
    std::uint64_t carry = pending_;
    for (auto& limb : limbs_) {
      const std::uint64_t v = std::uint64_t{limb} * powers[pending_count_] + carry;
      limb = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    if (carry != 0) overflow_ = true;
    pending_ = 0;
    pending_count_ = 0;
  }

  std::uint32_t limbs_[4] = {};  // least significant first
  std::uint32_t pending_ = 0;
  unsigned pending_count_ = 0;
  bool overflow_ = false;
};
