// Unicode coding: surrogates, UTF-8 encoding of a code point and the length of UTF-8 sequences.
// Every other file codes and decodes through these.
#pragma once

#include <cstddef>
#include <string>

constexpr bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
// A Unicode scalar value: a code point that UTF-8 and UTF-16 may carry.
constexpr bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && !is_surrogate(c); }
// The code point a high and a low surrogate make together.
constexpr char32_t from_surrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// The two UTF-16 units of a code point above U+FFFF.
constexpr char16_t high_surrogate_of(char32_t c) { return static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)); }
constexpr char16_t low_surrogate_of(char32_t c) { return static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)); }
constexpr bool is_utf8_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Appends the UTF-8 form of a scalar value (1 to 4 bytes).
void append_utf8(std::string& out, char32_t c);

// Length of the well-formed UTF-8 sequence at `bytes` (1 for ASCII), or 0 when the bytes there
// start none: an overlong form, a surrogate, a code point above U+10FFFF, a stray continuation
// byte, or a sequence cut short by `avail`. This is the test for data that must be UTF-8.
std::size_t utf8_sequence_length(const unsigned char* bytes, std::size_t avail);

// The length that a lead byte announces, whatever follows it (1 for a byte that leads no
// sequence). For stepping over a character that a converter stopped at, not for validating.
constexpr std::size_t utf8_lead_length(unsigned char b) {
  return b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
}
