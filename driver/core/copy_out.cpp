// Copying driver text into application buffers, with the driver's one set of truncation rules.

#include "copy_out.h"

#include <cstring>

#include "my_string.h"
#include "unicode.h"

namespace {


// Where a cut may fall: anywhere (pieces), or only between whole characters (single answers).
enum class cut_at { any_unit, character };

copy_result narrow_copy(void* dst, SQLLEN capacity, std::string_view text, cut_at cut,
                        narrow_encoding enc) {
  if (dst == nullptr) return {};
  if (capacity <= 0) return {0, true};
  auto* out = static_cast<char*>(dst);
  std::size_t n = text.size();
  const bool truncated = n >= static_cast<std::size_t>(capacity);
  if (truncated) {
    n = static_cast<std::size_t>(capacity) - 1;
    // Step back to the start of the sequence that would be split; a sequence is at most four
    // bytes, so at most three continuation bytes are given back.
    if (cut == cut_at::character && enc == narrow_encoding::utf8)
      for (int k = 0; k < 3 && n > 0 && is_utf8_continuation(static_cast<unsigned char>(text[n])); ++k) --n;
  }
  if (n > 0) std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return {n, truncated};
}

// The UTF-16 units of the first `characters` characters of the text (a pair is one).
std::size_t units_of_characters(std::u16string_view text, std::size_t characters) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < characters && i < text.size(); ++k)
    i += is_high_surrogate(text[i]) && i + 1 < text.size() ? 2 : 1;
  return i;
}

// The application's UCS-4 characters: whole characters only, so no cut splits one.
copy_result ucs4_copy(void* dst, SQLLEN capacity_units, std::u16string_view text) {
  if (dst == nullptr) return {};
  if (capacity_units <= 0) return {0, true};
  const std::size_t length = app_wide_length(text);
  const bool truncated = length >= static_cast<std::size_t>(capacity_units);
  const std::size_t keep = truncated ? static_cast<std::size_t>(capacity_units) - 1 : length;
  auto* out = static_cast<unsigned char*>(dst);
  const std::size_t n = utf16_to_app_wide(out, text.substr(0, units_of_characters(text, keep)));
  const char32_t terminator = 0;
  std::memcpy(out + n * sizeof(char32_t), &terminator, sizeof terminator);
  return {n, truncated};
}

copy_result wide_copy(void* dst, SQLLEN capacity_units, std::u16string_view text, cut_at cut) {
  if (dst == nullptr) return {};
  if (capacity_units <= 0) return {0, true};
  // The application's buffer may not be aligned for 16-bit stores: copy bytes.
  auto* out = static_cast<unsigned char*>(dst);
  const char16_t terminator = 0;
  std::size_t n = text.size();
  const bool truncated = n >= static_cast<std::size_t>(capacity_units);
  if (truncated) {
    n = static_cast<std::size_t>(capacity_units) - 1;
    if (cut == cut_at::character && n > 0 && is_high_surrogate(text[n - 1])) --n;
  }
  if (n > 0) std::memcpy(out, text.data(), n * sizeof(char16_t));
  std::memcpy(out + n * sizeof(char16_t), &terminator, sizeof terminator);
  return {n, truncated};
}

}  // namespace

copy_result copy_out_narrow_piece(void* dst, SQLLEN capacity, std::string_view text) {
  return narrow_copy(dst, capacity, text, cut_at::any_unit, narrow_encoding::latin1);
}

bool copy_out_narrow(void* dst, SQLLEN capacity, std::string_view text, narrow_encoding enc) {
  return narrow_copy(dst, capacity, text, cut_at::character, enc).truncated;
}

copy_result copy_out_wide_piece(void* dst, SQLLEN capacity_units, std::u16string_view text) {
  return wide_copy(dst, capacity_units, text, cut_at::any_unit);
}

bool copy_out_wide(void* dst, SQLLEN capacity_units, std::u16string_view text) {
  if (app_wide_size() == 4) return ucs4_copy(dst, capacity_units, text).truncated;
  return wide_copy(dst, capacity_units, text, cut_at::character).truncated;
}

copy_result copy_out_ucs4_piece(void* dst, SQLLEN capacity_units, std::u32string_view text) {
  if (dst == nullptr) return {};
  if (capacity_units <= 0) return {0, true};
  auto* out = static_cast<unsigned char*>(dst);
  std::size_t n = text.size();
  const bool truncated = n >= static_cast<std::size_t>(capacity_units);
  if (truncated) n = static_cast<std::size_t>(capacity_units) - 1;
  if (n > 0) std::memcpy(out, text.data(), n * sizeof(char32_t));
  const char32_t terminator = 0;
  std::memcpy(out + n * sizeof(char32_t), &terminator, sizeof terminator);
  return {n, truncated};
}

copy_result copy_out_binary(void* dst, SQLLEN capacity, std::string_view bytes) {
  if (dst == nullptr) return {};
  const std::size_t room = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  const std::size_t n = bytes.size() < room ? bytes.size() : room;
  if (n > 0) std::memcpy(dst, bytes.data(), n);
  return {n, n < bytes.size()};
}

int copy_str_bufferl(char* dst, SQLLEN buffer_length, SQLLEN* length_out, const char* text) {
  const std::string_view s = text == nullptr ? std::string_view() : std::string_view(text);
  store_length(length_out, static_cast<std::int64_t>(s.size()));
  return copy_out_narrow(dst, buffer_length, s) ? 1 : 0;
}
