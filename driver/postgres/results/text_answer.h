// Hands a driver string to an application buffer for the descriptor and column description
// calls, in the form of the entry point that asked for it.
#pragma once

#include <cstdint>
#include <string>

#include "attributes.h"
#include "copy_out.h"
#include "diag.h"
#include "handles.h"
#include "my_string.h"

// How a wide entry point counts its buffer length and its length output.
enum class wide_count { bytes, units };

// Writes `s` (null: the empty string) into dst, whose size is `capacity` bytes for the narrow
// form and bytes or UTF-16 units (by `count`) for the wide form; *length_out receives the
// whole length in the same unit. A cut text posts 01004 on `h`. Returns SQL_SUCCESS or
// SQL_SUCCESS_WITH_INFO.
template <class L>
SQLRETURN answer_text(handle_header* h, const my_connection& conn, const my_string* s, void* dst,
                      SQLLEN capacity, L* length_out, text_form form, wide_count count) {
  bool cut = false;
  if (form == text_form::wide && wide_as_units(conn)) {
    const std::u16string_view units =
        s != nullptr ? std::u16string_view(s->units) : std::u16string_view();
    const int unit = app_wide_size();
    const std::int64_t per_unit = count == wide_count::bytes ? unit : 1;
    store_length(length_out, static_cast<std::int64_t>(app_wide_length(units)) * per_unit);
    cut = copy_out_wide(dst, count == wide_count::bytes ? capacity / unit : capacity, units);
  } else {
    // A wide buffer that the application declared to hold UTF-8 gets UTF-8; a narrow one
    // gets the connection's narrow character set.
    const bool wide = form == text_form::wide;
    const std::string bytes = wide ? my_string_to_utf8(s) : my_string_to_cstr_enc(s, &conn);
    store_length(length_out, static_cast<std::int64_t>(bytes.size()));
    cut = copy_out_narrow(dst, capacity, bytes,
                          wide ? narrow_encoding::utf8 : narrow_encoding_of(conn));
  }
  if (!cut) return SQL_SUCCESS;
  post_c_error(h, "01004", 0, nullptr);
  return SQL_SUCCESS_WITH_INFO;
}
