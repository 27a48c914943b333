// The application's wide characters: UTF-16 units under unixODBC, UCS-4 under iODBC.
#include <link.h>

#include <atomic>
#include <cstring>
#include <string_view>

#include "my_string.h"
#include "unicode.h"

namespace {

// A null path counts as no match.
bool loaded(dl_phdr_info* info, const char* name) {
  return info->dlpi_name != nullptr && std::strstr(info->dlpi_name, name) != nullptr;
}

// 4 when iODBC's driver manager is in the process and unixODBC's is not.
int detect_wide_size() {
  struct seen {
    bool iodbc = false, unixodbc = false;
  } s;
  // The callback returns 0 so every loaded object is visited.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<seen*>(data);
        if (loaded(info, "/libiodbc.so")) s->iodbc = true;
        if (loaded(info, "/libodbc.so")) s->unixodbc = true;
        return 0;
      },
      &s);
  // Both present, or neither, gives 2.
  return s.iodbc && !s.unixodbc ? 4 : 2;
}

// 0 means not yet detected; otherwise 2 or 4.
std::atomic<int> wide_size{0};

}  // namespace

int app_wide_size() {
  int size = wide_size.load(std::memory_order_relaxed);
  if (size == 0) {
    size = detect_wide_size();
    int unset = 0;
    // If another thread stored first, compare_exchange loads its value into unset and that one
    // wins, so all callers agree.
    if (!wide_size.compare_exchange_strong(unset, size)) size = unset;
  }
  return size;
}

// Anything but 4 is stored as 2; setting first means detection never runs.
void set_app_wide_size(int size) { wide_size.store(size == 4 ? 4 : 2); }

std::size_t app_wide_length(std::u16string_view units) {
  if (app_wide_size() == 2) return units.size();
  std::size_t n = 0;
  // Under 4-byte units a valid surrogate pair counts once: 'a' plus one pair is 3 UTF-16 units but
  // 2 characters.
  for (std::size_t i = 0; i < units.size(); ++i, ++n)
    if (is_high_surrogate(units[i]) && i + 1 < units.size() && is_low_surrogate(units[i + 1]))
      ++i;
  return n;
}

std::u16string app_wide_to_utf16(const void* p, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  std::u16string out;
  // Same width as char16_t, so units copy as they are.
  if (app_wide_size() == 2) {
    out.resize(count);
    if (count > 0) std::memcpy(out.data(), bytes, count * 2);
    return out;
  }
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c;
    std::memcpy(&c, bytes + 4 * i, 4);
    // Anything is_scalar_value rejects becomes replacement_unit.
    if (!is_scalar_value(c)) c = replacement_unit;
    // From 0x10000 up a pair is needed, e.g. 0x1F600 gives two units.
    if (c >= 0x10000) {
      out.push_back(high_surrogate_of(c));
      out.push_back(low_surrogate_of(c));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::size_t utf16_to_app_wide(void* p, std::u16string_view units) {
  auto* bytes = static_cast<unsigned char*>(p);
  if (app_wide_size() == 2) {
    if (!units.empty()) std::memcpy(bytes, units.data(), units.size() * 2);
    return units.size();
  }
  // The buffer needs room for units.size() characters; pairs make the returned count smaller.
  std::size_t n = 0;
  for (std::size_t i = 0; i < units.size(); ++i, ++n) {
    char32_t c = units[i];
    if (is_high_surrogate(c) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      c = from_surrogates(c, units[i + 1]);
      ++i;
    } else if (is_surrogate(c)) {
      c = replacement_unit;
    }
    std::memcpy(bytes + 4 * n, &c, 4);
  }
  return n;
}

std::size_t app_wide_strlen(const void* p, std::size_t limit) {
  if (p == nullptr) return 0;
  const auto* bytes = static_cast<const unsigned char*>(p);
  const int size = app_wide_size();
  std::size_t n = 0;
  for (; n < limit; ++n) {
    const unsigned char* u = bytes + n * static_cast<std::size_t>(size);
    bool zero = true;
    // A character ends the scan only when all size bytes are zero; limit stops it otherwise.
    for (int b = 0; b < size && zero; ++b) zero = u[b] == 0;
    if (zero) break;
  }
  return n;
}
