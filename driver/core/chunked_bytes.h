// Bytes that arrive in pieces (a value the application sends with SQLPutData), kept in mapped
// chunks: appending never copies what is already held, and a chunk that has been used can be
// given back to the system at once, so a value being turned into something else is not held
// twice.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mapped_block.h"

class chunked_bytes {
 public:
  // Each chunk holds up to this many bytes.
  static constexpr std::size_t chunk_size = 1024 * 1024;
  // A value up to this size is kept in one ordinary string (a mapping each would be wasteful
  // for the many short values of a parameter array).
  static constexpr std::size_t small_size = 64 * 1024;

  void append(const char* data, std::size_t n);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();

  std::size_t chunk_count() const { return chunks_.size(); }
  std::string_view chunk(std::size_t i) const {
    const piece& p = chunks_[i];
    if (p.block.data() == nullptr) return p.small;
    return {reinterpret_cast<const char*>(p.block.data()), p.used};
  }
  // Gives chunk i's memory back; its bytes are gone (chunk(i) is then empty).
  void release_chunk(std::size_t i);
  // Whether chunks were given back: the value can no longer be read whole. (A value only ever
  // grows by appending, so chunks holding no byte at all were released.)
  bool used_up() const { return !chunks_.empty() && size_ == 0; }

  // All the bytes in one string (for values small enough to copy).
  std::string joined() const;

 private:
  struct piece {
    std::string small;   // the bytes of a value not yet past small_size ...
    mapped_block block;  // ... or a chunk_size mapping
    std::size_t used = 0;
  };
  std::vector<piece> chunks_;
  std::size_t size_ = 0;
};
