// Small helpers for tests that call the driver's entry points.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <array>
#include <cstring>
#include <string>

// One diagnostic record; rc is what SQLGetDiagRec returned, and sqlstate and message stay empty
// unless that call succeeded.
struct diag_text {
  SQLRETURN rc = SQL_ERROR;
  std::string sqlstate;
  std::string message;
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
};

inline diag_text first_diag(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1) {
  diag_text d;
  // Six bytes hold the five-character SQLSTATE and its terminating zero.
  SQLCHAR state[6] = {0};
  SQLCHAR message[1024] = {0};
  d.rc = SQLGetDiagRec(type, h, rec, state, &d.native, message, sizeof message, &d.length);
  if (SQL_SUCCEEDED(d.rc)) {
    d.sqlstate = reinterpret_cast<char*>(state);
    d.message = reinterpret_cast<char*>(message);
  }
  return d;
}

// n counts 16-bit units, not bytes.
inline std::u16string to_u16(const SQLWCHAR* w, std::size_t n) {
  return std::u16string(reinterpret_cast<const char16_t*>(w), n);
}

inline constexpr unsigned char kGuard = 0xAB;

// An answer buffer whose bytes past the answer must stay as they were.
struct guarded_buffer {
  std::array<unsigned char, 32> bytes;
  // Every byte starts as kGuard, so a write past the answer shows up in untouched_from.
  guarded_buffer() { bytes.fill(kGuard); }
  SQLPOINTER data() { return bytes.data(); }
  template <class T>
  T as() const {
    T v;
    std::memcpy(&v, bytes.data(), sizeof v);
    return v;
  }
  // True when bytes n through 31 all still hold kGuard; any n of 32 or more gives true.
  bool untouched_from(std::size_t n) const {
    for (std::size_t i = n; i < bytes.size(); ++i)
      if (bytes[i] != kGuard) return false;
    return true;
  }
};

// Passes an integer attribute value in the SQLPOINTER argument.
inline SQLPOINTER as_value(SQLLEN v) { return reinterpret_cast<SQLPOINTER>(v); }
