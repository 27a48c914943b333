// The one rule for handing a driver string to an application buffer as an answer (names,
// attributes, information): what the buffer receives, how its length is counted and when the
// answer is cut, in the form of the entry point that asked for it.
#pragma once

#include <cstdint>

#include "attributes.h"
#include "copy_out.h"
#include "diag.h"
#include "handles.h"
#include "my_string.h"

// How a wide entry point counts its buffer length and its length output: bytes (the attribute
// and information functions) or characters, that is code units (the name functions).
enum class wide_count { bytes, units };

// Writes `s` (null: the empty string) into dst and sets `whole_length` to the length of the
// whole answer. A narrow buffer receives the connection's narrow character set and counts bytes.
// A wide buffer receives the application's wide units, its size and the length counted as
// `count` says; when the application declared UTF-8 in its wide buffers it receives UTF-8
// bytes instead, and a UTF-8 code unit is a byte, so then both counts are bytes. Returns true
// when the answer was cut.
bool put_text_answer(const my_connection& conn, const my_string* s, void* dst, SQLLEN capacity,
                     std::int64_t& whole_length, text_form form, wide_count count);

// The same answer with its length stored through length_out; a cut answer posts 01004 on `h`.
// Returns SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
template <class L>
SQLRETURN answer_text(handle_header* h, const my_connection& conn, const my_string* s, void* dst,
                      SQLLEN capacity, L* length_out, text_form form, wide_count count) {
  std::int64_t whole = 0;
  const bool cut = put_text_answer(conn, s, dst, capacity, whole, form, count);
  store_length(length_out, whole);
  if (!cut) return SQL_SUCCESS;
  post_c_error(h, "01004", 0, nullptr);
  return SQL_SUCCESS_WITH_INFO;
}
