// my_string: the driver's counted string of UTF-16 code units, its conversions from and to
// application text, and the UTF-8 helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "odbc.h"

struct my_connection;

struct my_string {
  std::u16string units;

  my_string() = default;
  explicit my_string(std::u16string u) : units(std::move(u)) {}
  std::uint32_t length() const { return static_cast<std::uint32_t>(units.size()); }
};

// A null my_string_ptr is the "null string" of the driver (absent setting, null argument).
using my_string_ptr = std::unique_ptr<my_string>;

constexpr char16_t replacement_unit = 0xFFFD;

// --- the application's wide characters ------------------------------------------------------
// unixODBC's SQLWCHAR is a 2-byte UTF-16 unit; iODBC hands a driver's wide entry points
// wchar_t text, 4-byte UCS-4 characters, and so do its applications in SQL_C_WCHAR buffers.
// The size is found once, from the driver manager loaded in the process (iODBC's library
// without unixODBC's means 4), and every wide text in or out goes through it. Lengths and
// capacities that a wide entry point counts in SQLWCHAR units count these units.
int app_wide_size();
// Sets the size (2 or 4); for tests, and before any handle exists.
void set_app_wide_size(int size);
// Whether the wide buffers of the connection's application hold those wide units: true unless
// the application declared UTF-8 in them (ConvWToUtf, or the wide character type attribute),
// in which case they hold UTF-8 bytes. Without a connection they hold units.
bool wide_buffers_hold_units(const my_connection* conn);
// The number of application wide units the text makes: its UTF-16 units, or its characters.
std::size_t app_wide_length(std::u16string_view units);
// Reads `count` application wide units at p (unaligned) as UTF-16; a UCS-4 value that is no
// character becomes U+FFFD.
std::u16string app_wide_to_utf16(const void* p, std::size_t count);
// Writes UTF-16 text as application wide units at p (unaligned), a UCS-4 character per pair.
// Returns the units written.
std::size_t utf16_to_app_wide(void* p, std::u16string_view units);
// The units before the first zero unit of an application wide text, reading at most `limit`.
std::size_t app_wide_strlen(const void* p, std::size_t limit = static_cast<std::size_t>(-1));

// Functions returning my_string_ptr (or my_string*) return null when memory runs out; they do
// not throw. Functions returning std::string or std::u16string may throw std::bad_alloc.
// A negative length other than SQL_NTS is taken as 0.

// --- creation -------------------------------------------------------------------------------
my_string_ptr my_create_string(std::size_t n);
my_string_ptr my_create_string_from_buffer(std::u16string units);
my_string_ptr my_create_string_from_cstr(const char* text);                     // Latin-1
my_string_ptr my_create_string_from_cstr_buffer(const char* bytes, std::size_t n);  // Latin-1
// Narrow application text (n bytes or SQL_NTS) in the connection's narrow character set (see
// narrow_character_set); null pointer gives null.
my_string_ptr my_create_string_from_astr(const SQLCHAR* text, SQLINTEGER n,
                                         const my_connection* conn);
// Wide application text; UTF-8 bytes when the connection says so.
my_string_ptr my_create_string_from_sstr(const SQLWCHAR* text, SQLINTEGER n,
                                         const my_connection* conn);
my_string_ptr my_create_string_from_wstr(const SQLWCHAR* text, SQLINTEGER n, bool is_utf8);
my_string_ptr my_create_string_from_utf8(std::string_view bytes);
// The code units of an application text as the two functions above read them, and what
// decides their meaning (the narrow character set, or the wide form): texts with the same
// units and the same reading make the same string.
struct application_units {
  std::string_view units;
  std::string reading;
};
application_units narrow_units(const SQLCHAR* text, SQLINTEGER n, const my_connection* conn);
application_units wide_units(const SQLWCHAR* text, SQLINTEGER n, const my_connection* conn);
void my_release_string(my_string_ptr& s);
my_string_ptr my_string_duplicate(const my_string* s);
// count -1 (any negative) or past the end: to the end; start past the end gives "".
my_string_ptr my_string_copy(const my_string* s, std::size_t start, long count);
// Appends t to s and returns s; on memory failure returns null and leaves s unchanged.
my_string* my_string_concat(my_string* s, const my_string* t);

// --- access and lengths ---------------------------------------------------------------------
const char16_t* my_word_buffer(const my_string* s);
std::size_t my_byte_length(const my_string* s);
// Bytes of the string as my_string_to_cstr_enc writes it.
std::size_t my_char_length(const my_string* s, const my_connection* conn);
std::size_t my_wide_strlen(const SQLWCHAR* w);
std::size_t my_wide_strlen_with_lengths(const SQLWCHAR* w, std::size_t max_units,
                                        std::size_t max_bytes);
std::size_t my_strlen_with_lengths(const char* text, std::size_t limit1, std::size_t limit2);

// --- conversion back ------------------------------------------------------------------------
// Latin-1 bytes; a unit above 0xFF becomes '?', never its low byte. A null string gives "".
std::string my_string_to_cstr(const my_string* s);
// Narrow text in the connection's narrow character set, the one my_create_string_from_astr
// reads; a character that set cannot hold becomes '?'.
std::string my_string_to_cstr_enc(const my_string* s, const my_connection* conn);
// The connection's narrow character set is UTF-8 (ConvToUtf, or a UTF-8 client set).
bool narrow_text_is_utf8(const my_connection* conn);
// UTF-8 bytes; surrogate pairs become one 4-byte sequence, lone surrogates U+FFFD.
std::string my_string_to_utf8(const my_string* s);
std::string utf16_to_utf8(std::u16string_view units);
std::u16string utf8_to_utf16(std::string_view bytes);
std::size_t utf8_length_of(std::u16string_view units);
void my_wstr_to_sstr(SQLWCHAR* dst, const char16_t* units, std::size_t n);

// --- characters -----------------------------------------------------------------------------
// Writes 1 to 3 bytes (out needs room for 3); a surrogate unit is written as U+FFFD.
int my_wchar_to_utf8(unsigned char* out, char16_t unit);
// Decodes one sequence from bytes[0..avail); stores one or two units (a surrogate pair) in
// out_units and their count in *unit_count; returns the bytes consumed (at least 1 when avail
// is not 0). An invalid or incomplete sequence gives U+FFFD and consumes its first byte only.
std::size_t my_utf_to_wchar(char16_t* out_units, int* unit_count, const unsigned char* bytes,
                            std::size_t avail);
int my_wchar_as_utf_len(char16_t unit);

// --- parsing helpers ------------------------------------------------------------------------
// Scans from unit `start` for `separator` outside braces; *end_out gets its index or the length.
// False when start is past the end. An unmatched "}" is ignored.
bool my_chop_string(std::size_t start, const my_string* s, char16_t separator,
                    std::size_t* end_out);
// Both outputs are null when s is null or memory runs out.
void my_split_string(const my_string* s, char16_t separator, my_string_ptr* left_out,
                     my_string_ptr* right_out);
// ASCII case folding; returns -1, 0 or 1. Null s or text compares as "".
int my_string_compare_c_nocase(const my_string* s, const char* text);

// --- formatting -----------------------------------------------------------------------------
// Directives: %S (const my_string*), %d (int), %l (long), %s (const char*), %% ('%').
my_string_ptr my_wprintf(const char* format, ...);
