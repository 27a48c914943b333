// Text encodings of the application's narrow (ANSI) text: which character set it is in, and
// conversions between that set and UTF-8 through iconv.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

struct my_connection;

// An iconv descriptor that closes itself; "closed" is the (iconv_t)-1 value.
class iconv_handle {
 public:
  iconv_handle() = default;
  explicit iconv_handle(iconv_t cd) : cd_(cd) {}
  iconv_handle(const iconv_handle&) = delete;
  iconv_handle& operator=(const iconv_handle&) = delete;
  iconv_handle(iconv_handle&& o) noexcept : cd_(o.cd_) { o.cd_ = closed(); }
  iconv_handle& operator=(iconv_handle&& o) noexcept {
    if (this != &o) {
      reset();
      cd_ = o.cd_;
      o.cd_ = closed();
    }
    return *this;
  }
  ~iconv_handle() { reset(); }
  bool is_open() const { return cd_ != closed(); }
  iconv_t get() const { return cd_; }
  void reset() {
    if (is_open()) iconv_close(cd_);
    cd_ = closed();
  }
  static iconv_t closed() { return reinterpret_cast<iconv_t>(-1); }

 private:
  iconv_t cd_ = closed();
};

// "UTF-8", "utf8", "UTF8" (any case) all name UTF-8.
bool is_utf8_name(std::string_view name);

// Converts with an open iconv descriptor; unconvertible or invalid input characters become
// `replacement` (once per input character) and conversion goes on. Exposed for tests.
std::string convert_with(void* cd, std::string_view text, bool input_is_utf8,
                         std::string_view replacement = "?");

// --- narrow application text ------------------------------------------------------------------
// Narrow (ANSI) text crosses the interface in one character set in both directions, the one
// result values are converted to: UTF-8 under ConvToUtf; otherwise the client character set
// (character_set_client, else the one LANG names); UTF-8 when none is known or when iconv does
// not know the name, as result values then pass unchanged.

// The character set LANG names: the part after the first '.', without an "@modifier"; "" when
// LANG is unset or names none.
std::string character_set_from_lang();
// The character set of the connection's narrow text (a null connection: LANG's, else UTF-8).
std::string narrow_character_set(const my_connection* conn);
// Narrow text in `set` to UTF-8. UTF-8 text is passed on as it is (the UTF-8 decoder replaces
// what is invalid); in another set a byte the set does not define becomes U+FFFD.
std::string narrow_to_utf8(std::string_view bytes, const std::string& set);
// UTF-8 text to narrow text in `set`; a character the set cannot hold becomes '?'.
std::string utf8_to_narrow(std::string_view text, const std::string& set);

// --- strict conversion -----------------------------------------------------------------------

// Appends to `out` the conversion of `bytes` through an open iconv descriptor, strictly: a
// sequence invalid in the source, cut short, or without an exact equivalent in the target
// fails the whole text (false, `out` unchanged).
bool append_converted(void* cd, std::string_view bytes, std::string& out);

// --- strict decoding -------------------------------------------------------------------------

// Whether `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short.
bool is_valid_utf8(std::string_view bytes);

// Decodes narrow text of one character set to UTF-8, strictly: a byte sequence that is invalid
// or incomplete in the set, or a byte the set does not define, fails the whole value, where
// narrow_to_utf8 would put U+FFFD in its place. One iconv descriptor stays open for all the
// values decoded, so a decoder serves one thread at a time. UTF-8 itself is only checked, without
// iconv; so is text in a set iconv does not know, which is taken as UTF-8 (as narrow_to_utf8
// takes it).
class narrow_decoder {
 public:
  // `set` as narrow_character_set() gives it; "UTF-8", "utf8" and the like name UTF-8.
  explicit narrow_decoder(std::string set);
  // Appends the UTF-8 form of `bytes` to `out`; false (out unchanged) when the bytes are not
  // valid in the set.
  bool append_utf8(std::string_view bytes, std::string& out);
  // True when the bytes are taken as UTF-8: then append_utf8 appends them unchanged or fails.
  bool is_utf8() const { return !cd_.is_open(); }
  const std::string& character_set() const { return set_; }

 private:
  std::string set_;
  iconv_handle cd_;  // closed for UTF-8
};
