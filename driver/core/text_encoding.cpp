/*
 * Works out which character set narrow application text is in, and converts it to and from UTF-8
 * through iconv in two modes. The lenient path (convert_with, behind narrow_to_utf8 and
 * utf8_to_narrow) writes a replacement for each bad character and goes on. The strict path
 * (append_converted and is_valid_utf8, behind narrow_decoder) rejects the whole text. A set named
 * UTF-8, or one iconv cannot open, is taken as UTF-8 without iconv.
 */
#include "text_encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <strings.h>

#include "handles.h"
#include "my_string.h"
#include "unicode.h"

// The counts include the terminating zero, so the whole name must match, ignoring case: "utf8"
// matches, "UTF-8x" does not.
bool is_utf8_name(std::string_view name) {
  return strncasecmp(std::string(name).c_str(), "UTF-8", 6) == 0 ||
         strncasecmp(std::string(name).c_str(), "UTF8", 5) == 0;
}

std::string convert_with(void* cd_raw, std::string_view text, bool input_is_utf8,
                         std::string_view replacement) {
  auto cd = static_cast<iconv_t>(cd_raw);
  std::string out;
  // Starts at four output bytes per input byte plus slack; the E2BIG branch doubles the buffer
  // when a set needs more.
  out.resize(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* dst = out.data();
  std::size_t out_left = out.size();
  // Resets the shift state so that nothing from an earlier use of the descriptor carries over.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (in_left > 0) {
    std::size_t r = iconv(cd, &in, &in_left, &dst, &out_left);
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      // Resizing may move the buffer, so the write position is kept as an offset and rebuilt. in
      // and in_left already stand past the input that was converted.
      std::size_t used = static_cast<std::size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      out_left = out.size() - used;
      continue;
    }
    // EILSEQ or EINVAL: the character cannot be converted (or is cut off): write the
    // replacement and go on after it.
    if (out_left < replacement.size()) {
      std::size_t used = static_cast<std::size_t>(dst - out.data());
      out.resize(out.size() * 2 + replacement.size());
      dst = out.data() + used;
      out_left = out.size() - used;
    }
    std::memcpy(dst, replacement.data(), replacement.size());
    dst += replacement.size();
    out_left -= replacement.size();
    // The converter stopped at the character: step over what its lead byte announces.
    std::size_t skip =
        input_is_utf8 ? std::min(utf8_lead_length(static_cast<unsigned char>(*in)), in_left) : 1;
    in += skip;
    in_left -= skip;
    // Resets again, because the failed call may have left the converter partway through a state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // flush any shift state
  iconv(cd, nullptr, nullptr, &dst, &out_left);
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

namespace {

// Converts with a converter opened for the call, so that calls on several threads never share
// one; nothing when iconv does not know one of the names.
std::optional<std::string> convert_between(const char* to, const char* from, std::string_view text,
                                           bool input_is_utf8, std::string_view replacement) {
  iconv_handle cd(iconv_open(to, from));
  if (!cd.is_open()) return std::nullopt;
  return convert_with(cd.get(), text, input_is_utf8, replacement);
}

constexpr const char* utf8_name = "UTF-8";

}  // namespace

std::string character_set_from_lang() {
  const char* lang = std::getenv("LANG");
  const char* dot = lang != nullptr ? std::strchr(lang, '.') : nullptr;
  if (dot == nullptr) return {};
  std::string set(dot + 1);
  if (auto at = set.find('@'); at != std::string::npos) set.resize(at);
  return set;
}

std::string narrow_character_set(const my_connection* conn) {
  if (conn != nullptr && conn->settings.conv_to_utf != 0) return utf8_name;
  std::string set = conn != nullptr && conn->settings.character_set_client
                        ? my_string_to_utf8(conn->settings.character_set_client.get())
                        : character_set_from_lang();
  return set.empty() ? utf8_name : set;
}

std::string narrow_to_utf8(std::string_view bytes, const std::string& set) {
  if (bytes.empty() || is_utf8_name(set)) return std::string(bytes);
  // When iconv cannot open the set, value_or hands the bytes back unchanged, so they are read as
  // UTF-8.
  return convert_between(utf8_name, set.c_str(), bytes, false, "\xEF\xBF\xBD")
      .value_or(std::string(bytes));
}

std::string utf8_to_narrow(std::string_view text, const std::string& set) {
  if (text.empty() || is_utf8_name(set)) return std::string(text);
  return convert_between(set.c_str(), utf8_name, text, true, "?").value_or(std::string(text));
}

// --- strict decoding -------------------------------------------------------------------------

namespace {

// Whether all eight bytes at p are ASCII.
bool ascii8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  // Only non-ASCII bytes have their top bit set, so one mask tests all eight bytes. memcpy allows
  // any alignment.
  return (w & 0x8080808080808080ULL) == 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  while (p < end) {
    if (end - p >= 8 && ascii8(p)) {
      p += 8;
      continue;
    }
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    // Zero marks an overlong form, a surrogate, a value out of range or a cut-off sequence. Any
    // other length advances p.
    const std::size_t n = utf8_sequence_length(p, static_cast<std::size_t>(end - p));
    if (n == 0) return false;
    p += n;
  }
  return true;
}

narrow_decoder::narrow_decoder(std::string set) : set_(std::move(set)) {
  // If iconv_open fails, the handle stays closed, so text in an unknown set is checked as UTF-8,
  // the same as UTF-8 text.
  if (!is_utf8_name(set_)) cd_ = iconv_handle(iconv_open(utf8_name, set_.c_str()));
}

bool narrow_decoder::append_utf8(std::string_view bytes, std::string& out) {
  if (!cd_.is_open()) {
    if (!is_valid_utf8(bytes)) return false;
    out.append(bytes);
    return true;
  }
  return append_converted(cd_.get(), bytes, out);
}

bool append_converted(void* cd_raw, std::string_view bytes, std::string& out) {
  auto cd = static_cast<iconv_t>(cd_raw);
  const std::size_t start = out.size();
  std::size_t used = start;
  // Written bytes live in out[start..used). E2BIG doubles the buffer and keeps them, and each pass
  // rebuilds dst from used because the buffer may have moved.
  out.resize(start + bytes.size() * 2 + 16);  // grows when a set needs more
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // First the bytes, then (input null) whatever a shift state still owes.
  for (bool flushing = false;;) {
    char* dst = out.data() + used;
    std::size_t out_left = out.size() - used;
    const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &out_left)
                                   : iconv(cd, &in, &in_left, &dst, &out_left);
    used = static_cast<std::size_t>(dst - out.data());
    if (r == static_cast<std::size_t>(-1) && errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ, EINVAL (cut short), or characters iconv only approximated: the value fails.
    if (r != 0) {
      out.resize(start);
      // Resets the decoder's long-lived descriptor so the next value starts clean.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      return false;
    }
    // The second pass, with null input, writes any closing shift sequence; only after it is the
    // text complete.
    if (flushing) break;
    flushing = true;
  }
  out.resize(used);
  return true;
}
