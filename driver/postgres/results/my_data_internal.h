// Pieces shared by the conversion files of my_data: the call being served and how its results
// are reported.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "diag.h"
#include "handles.h"
#include "odbc.h"
#include "unaligned.h"

// One conversion call: where the value goes and where its length goes.
struct get_data_call {
  my_statement* stmt = nullptr;
  int column = 0;
  SQLPOINTER target = nullptr;
  SQLLEN buffer_length = 0;
  SQLLEN* indicator = nullptr;
  SQLLEN* octet_length = nullptr;  // null when the caller has one pointer for both
  // (both may sit at any address in a row the application packs: written with write_unaligned)

  // Stores the length of the data: in the octet-length buffer when there is a separate one
  // (the indicator then receives 0), else in the indicator.
  void report_length(std::int64_t length) const {
    if (octet_length != nullptr) {
      write_unaligned(octet_length, static_cast<SQLLEN>(length));
      if (indicator != nullptr) write_unaligned(indicator, SQLLEN{0});
    } else if (indicator != nullptr) {
      write_unaligned(indicator, static_cast<SQLLEN>(length));
    }
  }
  // Writes a fixed-size value (when there is a target) and reports its size.
  void write_fixed(const void* data, std::size_t size) const {
    if (target != nullptr) std::memcpy(target, data, size);
    report_length(static_cast<std::int64_t>(size));
  }
  // Posts `state` for this column and returns the result that goes with its class
  // (SQL_SUCCESS_WITH_INFO for 01xxx warnings, SQL_ERROR otherwise).
  SQLRETURN fail(diag_state state, const char* detail = nullptr) const;
};

// A value without the white space that surrounds it.
std::string_view trim_spaces(std::string_view text);

// Character, wide-character (`wide`) and binary targets, read in pieces: each call goes on
// where the previous one stopped. SQL_SUCCESS with the last piece, SQL_SUCCESS_WITH_INFO (01004)
// with every piece before it, SQL_ERROR (22018) for a bytea value not in the server's form.
SQLRETURN convert_to_character(const get_data_call& c, const desc_field& rec, data_storage& st,
                               std::string_view value, bool wide);
SQLRETURN convert_to_binary(const get_data_call& c, const desc_field& rec, data_storage& st,
                            std::string_view value);

// The value of a hex digit of either case; -1 for any other character.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Targets whose value is a number. Each returns SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (01S07) or
// SQL_ERROR (22018 text that is not a number, 22003 out of the target's range).
SQLRETURN convert_to_integer(const get_data_call& c, SQLSMALLINT target_type,
                             std::string_view text);
SQLRETURN convert_to_floating(const get_data_call& c, SQLSMALLINT target_type,
                              std::string_view text);
SQLRETURN convert_to_numeric(const get_data_call& c, std::string_view text);

// Date, time and timestamp targets from the server's ISO text forms (22007 for anything else,
// 01S07 when a part that the target cannot hold is not zero).
SQLRETURN convert_to_datetime(const get_data_call& c, SQLSMALLINT target_type,
                              std::string_view text);
bool is_integer_target(SQLSMALLINT target_type);
bool is_datetime_target(SQLSMALLINT target_type);
