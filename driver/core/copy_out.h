// The one writer for text handed back to application buffers.
//
// Rules for every copy-out:
//  - a null destination writes nothing and is not a truncation (the caller only wants a length);
//  - a capacity of 0 or less with a destination writes nothing and is a truncation;
//  - otherwise the text is written whole with its terminator when it fits, else cut so that the
//    terminator fits (never splitting a UTF-8 sequence or a surrogate pair) and reported as
//    truncated.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "odbc.h"

enum class narrow_encoding { latin1, utf8 };

// capacity in bytes, terminator included. Returns true when the text was cut.
bool copy_out_narrow(void* dst, SQLLEN capacity, std::string_view text,
                     narrow_encoding enc = narrow_encoding::latin1);

// capacity in SQLWCHAR units, terminator included. Returns true when the text was cut.
bool copy_out_wide(void* dst, SQLLEN capacity_units, std::u16string_view text);

// Hands a C string to an application buffer of buffer_length bytes under the rules above
// (Latin-1, no encoding-aware cut). A null text counts as "". length_out, when given, receives
// the full length of the text. Returns 1 when the text was truncated, 0 otherwise.
int copy_str_bufferl(char* dst, SQLLEN buffer_length, SQLLEN* length_out, const char* text);

// Stores a length through an optional pointer of any of the widths ODBC uses, saturating at the
// target type's minimum and maximum (an unsigned target receives 0 for a negative value).
template <class T>
void store_length(T* out, std::int64_t value) {
  static_assert(std::is_integral_v<T>);
  if (out == nullptr) return;
  if (std::cmp_greater(value, std::numeric_limits<T>::max()))
    *out = std::numeric_limits<T>::max();
  else if (std::cmp_less(value, std::numeric_limits<T>::min()))
    *out = std::numeric_limits<T>::min();
  else
    *out = static_cast<T>(value);
}
