/*
 * Writes a driver string into an application buffer. Wide buffers that hold units get application
 * wide units; every other case gets bytes, UTF-8 for wide buffers and the connection's narrow set
 * for narrow ones.
 */
#include "text_answer.h"

#include <string>
#include <string_view>

bool put_text_answer(const my_connection& conn, const my_string* s, void* dst, SQLLEN capacity,
                     std::int64_t& whole_length, text_form form, wide_count count) {
  if (form == text_form::wide && wide_buffers_hold_units(&conn)) {
    const std::u16string_view units =
        s != nullptr ? std::u16string_view(s->units) : std::u16string_view();
    const int unit = app_wide_size();
    const std::int64_t per_unit = count == wide_count::bytes ? unit : 1;
    whole_length = static_cast<std::int64_t>(app_wide_length(units)) * per_unit;
    // A byte capacity becomes units here, so with 4-byte units 100 bytes allow 25. whole_length
    // covers the whole text: 3 units counted in bytes at size 4 give 12.
    return copy_out_wide(dst, count == wide_count::bytes ? capacity / unit : capacity, units);
  }
  const bool wide = form == text_form::wide;
  const std::string bytes = wide ? my_string_to_utf8(s) : my_string_to_cstr_enc(s, &conn);
  whole_length = static_cast<std::int64_t>(bytes.size());
  return copy_out_narrow(dst, capacity, bytes, wide ? narrow_encoding::utf8 : narrow_encoding_of(conn));
}
