// Parameter values written into statement text as SQL literals. Every value the application
// binds travels as text: the literal for one value is appended to the statement being built.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "odbc.h"

class chunked_bytes;
class narrow_decoder;

// What the literals of one execution need to know about the session.
struct literal_context {
  literal_context(bool standard_strings = true, narrow_decoder* decoder = nullptr)
      : standard_conforming_strings(standard_strings), narrow(decoder) {}

  // The server's standard_conforming_strings: decides how backslashes are written.
  bool standard_conforming_strings;
  // Decodes SQL_C_CHAR data from the application's character set to UTF-8 (the session's
  // client_encoding). Null means the data is UTF-8 already (it is still checked).
  narrow_decoder* narrow;
  // Room for a value's text before it is quoted (converted characters, hex digits), kept from
  // value to value so that rendering a parameter array allocates nothing per value.
  mutable std::string scratch;
};

enum class render_outcome {
  ok,               // the literal was appended
  unsupported,      // a C type whose values cannot be sent (HYC00)
  not_convertible,  // character data that is invalid in its character set or holds a NUL (22018)
  out_of_range,     // a value no literal of its kind can hold, e.g. SQL_C_BIT 2 (22003)
  bad_datetime,     // a date, time or timestamp structure that names no valid moment (22008)
};

// Appends the literal for one non-null value of C type `c_type` to `out`. `data` points at the
// value; `length` is its length in bytes, or SQL_NTS for character data ended by a terminator
// (SQL_C_CHAR: a zero byte; SQL_C_WCHAR: a zero 16-bit unit). Fixed-size types ignore `length`;
// for character and binary data another negative length is not_convertible, as nothing can be
// read. Nothing is appended unless the outcome is ok.
// Numbers come bare and may be negative ("-5"): a caller that puts one after an operator adds
// the parentheses. Everything else, the float specials NaN and ±Infinity included, is a string
// constant whose type the server takes from where it stands.
render_outcome append_literal(SQLSMALLINT c_type, const void* data, SQLLEN length,
                              const literal_context& ctx, std::string& out);

// The same for a value held in chunks (data at execution), whose chunks are given back as the
// literal is written: a value of a gigabyte is not held twice. `room_after` is how much the
// caller will still append to `out` (reserved with the literal, so that growing `out` later
// does not copy it). Nothing is appended unless the outcome is ok; the value's chunks are only
// used up when it is.
render_outcome append_chunked_literal(SQLSMALLINT c_type, chunked_bytes& value,
                                      const literal_context& ctx, std::string& out,
                                      std::size_t room_after);

// Whether a value of this C type can be rendered at all (the interval types cannot).
bool renderable_c_type(SQLSMALLINT c_type);
