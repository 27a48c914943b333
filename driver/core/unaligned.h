// Values in application memory that need not be aligned for their type: row-wise bound buffers
// that the application packs (a row of a CHAR(3) and an SQLLEN, say) put lengths, indicators
// and numbers at any address. Every such value is read and written through these, never
// through a typed pointer.
#pragma once

#include <cstring>
#include <type_traits>

template <class T>
T read_unaligned(const void* p) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void write_unaligned(void* p, T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(p, &v, sizeof v);
}
