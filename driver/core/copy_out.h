// The one writer for text handed back to application buffers.
//
// Rules for every copy-out:
//  - a null destination writes nothing and is not a truncation (the caller only wants a length);
//  - a capacity of 0 or less with a destination writes nothing and is a truncation;
//  - otherwise the text is written whole with its terminator when it fits, else cut so that the
//    terminator fits and reported as truncated.
// Where the cut falls depends on what the text is. A string handed back in one call (a name, a
// message, an attribute) is cut before a UTF-8 sequence or a surrogate pair that would not fit
// whole: the application keeps only that one answer. A piece of a longer value (SQLGetData, bound
// columns) fills the buffer to its last unit, splitting a sequence or a pair if need be: the
// application joins the pieces and may take a truncated piece's length from its buffer size.
#pragma once

#include <cstddef>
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

// capacity in the application's wide units (app_wide_size), terminator included; UTF-16
// text is written as those units. Returns true when the text was cut.
bool copy_out_wide(void* dst, SQLLEN capacity_units, std::u16string_view text);

// What a copy-out put into the buffer: the text units (bytes, or SQLWCHAR units) written before
// the terminator, and whether some of the text did not fit. SQLGetData goes on after `written`.
struct copy_result {
  std::size_t written = 0;
  bool truncated = false;
};

// One piece of a longer value: capacity - 1 units of it and the terminator when it does not fit
// whole (every unit of the buffer used, whatever character the cut falls in).
copy_result copy_out_narrow_piece(void* dst, SQLLEN capacity, std::string_view text);
// (UTF-16 units, for applications whose wide characters are UTF-16.)
copy_result copy_out_wide_piece(void* dst, SQLLEN capacity_units, std::u16string_view text);
// The same for UCS-4 characters.
copy_result copy_out_ucs4_piece(void* dst, SQLLEN capacity_units, std::u32string_view text);

// Bytes with no terminator: as many as the capacity holds. A null destination writes nothing
// and is not a truncation; otherwise the copy is truncated when some bytes did not fit (so a
// capacity of 0 or less truncates any non-empty data).
copy_result copy_out_binary(void* dst, SQLLEN capacity, std::string_view bytes);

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
