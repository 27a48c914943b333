// The driver's counted UTF-16 string: creation from application text, conversion back, lengths,
// UTF-8 coding and the small parsing helpers used by the connection-string and SQL scanners.

#include "my_string.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "handles.h"
#include "text_encoding.h"
#include "unicode.h"

namespace {

// Wraps units in a new record; null when memory runs out.
my_string_ptr make_string(std::u16string&& units) noexcept {
  try {
    return std::make_unique<my_string>(std::move(units));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Resolves an application length: SQL_NTS measures up to the terminator; any other negative
// length is treated as empty so that a bad argument never makes us read wild memory.
std::size_t narrow_length(const char* text, SQLINTEGER n) {
  if (n == SQL_NTS) return std::strlen(text);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

std::u16string widen_latin1(const char* bytes, std::size_t n) {
  std::u16string out(n, u'\0');
  // Each byte becomes the code point of the same value, e.g. 0xE9 becomes U+00E9.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

char ascii_upper(unsigned char c) {
  // Only a to z change; bytes outside ASCII are left as they are whatever the locale.
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
}

}  // namespace

// --- creation ---------------------------------------------------------------------------------

my_string_ptr my_create_string(std::size_t n) {
  try {
    return make_string(std::u16string(n, u'\0'));
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

my_string_ptr my_create_string_from_buffer(std::u16string units) {
  return make_string(std::move(units));
}

my_string_ptr my_create_string_from_cstr(const char* text) {
  // A null text gives an empty string, not null; the SQL entry points below return null for null
  // text instead.
  if (text == nullptr) return make_string(std::u16string());
  return my_create_string_from_cstr_buffer(text, std::strlen(text));
}

my_string_ptr my_create_string_from_cstr_buffer(const char* bytes, std::size_t n) {
  // A null pointer is read as zero bytes, so widen_latin1 never touches it.
  if (bytes == nullptr) n = 0;
  try {
    return make_string(widen_latin1(bytes, n));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

my_string_ptr my_create_string_from_astr(const SQLCHAR* text, SQLINTEGER n,
                                         const my_connection* conn) {
  if (text == nullptr) return nullptr;
  const char* bytes = reinterpret_cast<const char*>(text);
  const std::size_t len = narrow_length(bytes, n);
  try {
    // Application bytes go from the connection's narrow character set to UTF-8 first, then to
    // UTF-16.
    return my_create_string_from_utf8(narrow_to_utf8({bytes, len}, narrow_character_set(conn)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool wide_buffers_hold_units(const my_connection* conn) {
  // With no connection, wide buffers are always taken to hold wide units; otherwise they are read
  // as UTF-8 bytes unless both settings match.
  return conn == nullptr || (conn->settings.conv_w_to_utf == 0 && conn->wchar_type == 1);
}

namespace {

// The application wide units of a wide text of n units or SQL_NTS.
std::size_t wide_length(const SQLWCHAR* text, SQLINTEGER n) {
  if (n == SQL_NTS) return app_wide_strlen(text);
  // Zero and negative lengths other than SQL_NTS give an empty text.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

my_string_ptr my_create_string_from_sstr(const SQLWCHAR* text, SQLINTEGER n,
                                         const my_connection* conn) {
  // The flag passed on is the inverse: a buffer that does not hold wide units is read as UTF-8.
  return my_create_string_from_wstr(text, n, !wide_buffers_hold_units(conn));
}

my_string_ptr my_create_string_from_wstr(const SQLWCHAR* text, SQLINTEGER n, bool is_utf8) {
  if (text == nullptr) return nullptr;
  if (is_utf8) {
    // The application put UTF-8 bytes into its wide buffer; n counts bytes.
    const char* bytes = reinterpret_cast<const char*>(text);
    return my_create_string_from_utf8({bytes, narrow_length(bytes, n)});
  }
  try {
    return make_string(app_wide_to_utf16(text, wide_length(text, n)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

application_units narrow_units(const SQLCHAR* text, SQLINTEGER n, const my_connection* conn) {
  const char* bytes = reinterpret_cast<const char*>(text);
  return {{bytes, bytes != nullptr ? narrow_length(bytes, n) : 0}, narrow_character_set(conn)};
}

application_units wide_units(const SQLWCHAR* text, SQLINTEGER n, const my_connection* conn) {
  const char* bytes = reinterpret_cast<const char*>(text);
  if (bytes == nullptr) return {{}, "wide"};
  if (!wide_buffers_hold_units(conn)) return {{bytes, narrow_length(bytes, n)}, "wide, UTF-8"};
  const int size = app_wide_size();
  // The span counts bytes: five units of a 4-byte wide type give 20 bytes, labelled UCS-4.
  return {{bytes, wide_length(text, n) * static_cast<std::size_t>(size)},
          size == 2 ? "wide, UTF-16" : "wide, UCS-4"};
}

my_string_ptr my_create_string_from_utf8(std::string_view bytes) {
  try {
    return make_string(utf8_to_utf16(bytes));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void my_release_string(my_string_ptr& s) { s.reset(); }

my_string_ptr my_string_duplicate(const my_string* s) {
  if (s == nullptr) return nullptr;
  try {
    return make_string(std::u16string(s->units));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

my_string_ptr my_string_copy(const my_string* s, std::size_t start, long count) {
  if (s == nullptr) return nullptr;
  const std::size_t len = s->units.size();
  // start is clamped to the length and a negative count means "to the end". For length 10, start 4
  // and count 3 copy units 4 to 6; count -1 copies 6 units; start 12 gives an empty string.
  if (start > len) start = len;
  std::size_t n = len - start;
  if (count >= 0 && static_cast<std::size_t>(count) < n) n = static_cast<std::size_t>(count);
  try {
    return make_string(s->units.substr(start, n));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

my_string* my_string_concat(my_string* s, const my_string* t) {
  // s is changed in place and returned; a null result means s is null or the append failed.
  if (s == nullptr) return nullptr;
  if (t == nullptr) return s;
  try {
    s->units.append(t->units);  // strong guarantee: s is unchanged if this throws
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
  return s;
}

// --- access and lengths -----------------------------------------------------------------------

const char16_t* my_word_buffer(const my_string* s) {
  return s == nullptr ? nullptr : s->units.data();
}

std::size_t my_byte_length(const my_string* s) {
  // Two bytes per UTF-16 unit, so a surrogate pair counts as four bytes.
  return s == nullptr ? 0 : 2 * s->units.size();
}

std::size_t my_char_length(const my_string* s, const my_connection* conn) {
  if (s == nullptr) return 0;
  // For UTF-8 the length is worked out from the units without converting; any other character set
  // needs a full conversion just to measure it.
  if (narrow_text_is_utf8(conn)) return utf8_length_of(s->units);
  return my_string_to_cstr_enc(s, conn).size();
}

std::size_t my_wide_strlen(const SQLWCHAR* w) { return app_wide_strlen(w); }

std::size_t my_wide_strlen_with_lengths(const SQLWCHAR* w, std::size_t max_units,
                                        std::size_t max_bytes) {
  // Whichever limit is tighter wins: max_bytes 10 with a 4-byte wide type allows only 2 units.
  return app_wide_strlen(w, std::min(max_units, max_bytes / static_cast<std::size_t>(app_wide_size())));
}

std::size_t my_strlen_with_lengths(const char* text, std::size_t limit1, std::size_t limit2) {
  if (text == nullptr) return 0;
  // A zero limit takes the other one, and the larger of the two bounds the scan, so limits 0 and 8
  // scan at most 8 bytes and two zero limits give 0.
  if (limit1 == 0) limit1 = limit2;
  if (limit2 == 0) limit2 = limit1;
  const std::size_t limit = std::max(limit1, limit2);
  std::size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

// --- conversion back --------------------------------------------------------------------------

std::string my_string_to_cstr(const my_string* s) {
  if (s == nullptr) return {};
  std::string out(s->units.size(), '\0');
  for (std::size_t i = 0; i < s->units.size(); ++i) {
    const char16_t u = s->units[i];
    // Units above 0xFF cannot be stored in one byte and become '?'.
    out[i] = u <= 0xFF ? static_cast<char>(u) : '?';
  }
  return out;
}

std::string my_string_to_cstr_enc(const my_string* s, const my_connection* conn) {
  return utf8_to_narrow(my_string_to_utf8(s), narrow_character_set(conn));
}

bool narrow_text_is_utf8(const my_connection* conn) {
  return is_utf8_name(narrow_character_set(conn));
}

std::string my_string_to_utf8(const my_string* s) {
  if (s == nullptr) return {};
  return utf16_to_utf8(s->units);
}

std::string utf16_to_utf8(std::u16string_view units) {
  // Most texts (statements, names) are ASCII: one unit, one byte.
  if (std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x80; }))
    return std::string(units.begin(), units.end());
  std::string out;
  out.reserve(utf8_length_of(units));
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A valid pair becomes one 4-byte sequence; a lone surrogate becomes U+FFFD.
    if (is_high_surrogate(u) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      const char32_t cp = from_surrogates(u, units[i + 1]);
      append_utf8(out, cp);
      ++i;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      append_utf8(out, replacement_unit);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  if (std::all_of(p, p + n, [](unsigned char b) { return b < 0x80; }))
    return std::u16string(p, p + n);
  char16_t pair[2];
  int count = 0;

  // First pass counts the units so that the result is allocated once at its exact size.
  std::size_t total = 0;
  // Each step consumes at least one byte while input remains, so both passes finish and produce
  // the same units.
  for (std::size_t i = 0; i < n;) {
    i += my_utf_to_wchar(pair, &count, p + i, n - i);
    total += static_cast<std::size_t>(count);
  }
  std::u16string out;
  out.reserve(total);
  for (std::size_t i = 0; i < n;) {
    i += my_utf_to_wchar(pair, &count, p + i, n - i);
    out.append(pair, static_cast<std::size_t>(count));
  }
  return out;
}

std::size_t utf8_length_of(std::u16string_view units) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // A lone surrogate counts as 3 bytes here, which matches the 3-byte U+FFFD that utf16_to_utf8
    // writes for it.
    if (is_high_surrogate(units[i]) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      total += 4;
      ++i;
    } else {
      total += static_cast<std::size_t>(my_wchar_as_utf_len(units[i]));
    }
  }
  return total;
}

void my_wstr_to_sstr(SQLWCHAR* dst, const char16_t* units, std::size_t n) {
  // Nothing is written when either pointer is null or there are no units.
  if (dst == nullptr || units == nullptr || n == 0) return;
  utf16_to_app_wide(dst, {units, n});
}

// --- characters -------------------------------------------------------------------------------

int my_wchar_to_utf8(unsigned char* out, char16_t unit) {
  // A single unit cannot carry a whole surrogate pair, so any surrogate is written as U+FFFD.
  if (is_high_surrogate(unit) || is_low_surrogate(unit)) unit = replacement_unit;
  std::string bytes;
  bytes.reserve(3);
  append_utf8(bytes, unit);
  // out must have room for 3 bytes, the longest result for one unit.
  std::memcpy(out, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

std::size_t my_utf_to_wchar(char16_t* out_units, int* unit_count, const unsigned char* bytes,
                            std::size_t avail) {
  // With no input nothing is written and nothing is consumed; callers' loops stop before this
  // case.
  if (avail == 0) {
    *unit_count = 0;
    return 0;
  }
  const unsigned char b0 = bytes[0];
  *unit_count = 1;
  if (b0 < 0x80) {
    out_units[0] = b0;
    return 1;
  }

  const std::size_t len = utf8_sequence_length(bytes, avail);
  if (len == 0) {
    // Only the lead byte is consumed; decoding resumes with the byte after it.
    out_units[0] = replacement_unit;
    return 1;
  }

  // The lead byte keeps 7 - len payload bits (mask 0x1F for two bytes). Tracing C3 A9: 0xC3 & 0x1F
  // = 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is U+00E9.
  char32_t cp = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (bytes[k] & 0x3F);
  // Code points above 0xFFFF become a surrogate pair, so out_units must hold two units.
  if (cp < 0x10000) {
    out_units[0] = static_cast<char16_t>(cp);
  } else {
    out_units[0] = high_surrogate_of(cp);
    out_units[1] = low_surrogate_of(cp);
    *unit_count = 2;
  }
  return len;
}

int my_wchar_as_utf_len(char16_t unit) {
  if (unit < 0x80) return 1;
  if (unit < 0x800) return 2;
  // Every unit from 0x800 up, surrogates included, takes three bytes.
  return 3;
}

// --- parsing helpers --------------------------------------------------------------------------

bool my_chop_string(std::size_t start, const my_string* s, char16_t separator,
                    std::size_t* end_out) {
  if (s == nullptr || start > s->units.size()) return false;
  int depth = 0;
  std::size_t i = start;
  for (; i < s->units.size(); ++i) {
    const char16_t u = s->units[i];
    // Separators inside braces are skipped. For "a={x;y};b" split on ';', the scan stops at index
    // 7, the ';' after the closing brace; with no separator the end is the string's length.
    if (u == separator && depth == 0) break;
    if (u == u'{') {
      ++depth;
    } else if (u == u'}' && depth > 0) {
      // An unmatched closing brace is ignored instead of hiding every later separator.
      --depth;
    }
  }
  *end_out = i;
  return true;
}

void my_split_string(const my_string* s, char16_t separator, my_string_ptr* left_out,
                     my_string_ptr* right_out) {
  left_out->reset();
  right_out->reset();
  std::size_t end = 0;
  if (!my_chop_string(0, s, separator, &end)) return;
  *left_out = my_string_copy(s, 0, static_cast<long>(end));
  // Past the end (no separator) the copy clamps to an empty string.
  *right_out = my_string_copy(s, end + 1, -1);
  // If either copy failed, both outputs are cleared, so callers get both halves or neither.
  if (*left_out == nullptr || *right_out == nullptr) {
    left_out->reset();
    right_out->reset();
  }
}

int my_string_compare_c_nocase(const my_string* s, const char* text) {
  // A null string or text compares as empty.
  const std::u16string_view a = s == nullptr ? std::u16string_view() : s->units;
  const std::string_view b = text == nullptr ? std::string_view() : text;
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Folding is ASCII-only so that the result does not depend on the process locale; a unit
    // above 0xFF sorts after every byte rather than being compared by its low byte.
    const unsigned ua = a[i] > 0xFF ? a[i] : static_cast<unsigned char>(ascii_upper(
                                                 static_cast<unsigned char>(a[i])));
    const unsigned ub = static_cast<unsigned char>(ascii_upper(static_cast<unsigned char>(b[i])));
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When one is a prefix of the other, the shorter sorts first: "abc" against "ABCD" gives -1.
  return a.size() < b.size() ? -1 : 1;
}
