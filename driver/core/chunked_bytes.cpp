/*
 * Collects appended bytes in pieces. While the total fits in small_size it stays in a string in
 * the first piece; beyond that, the content moves into blocks of chunk_size bytes, filled in
 * order, and a new block is added only when the last one is full. size_ counts the bytes of every
 * piece. release_chunk frees one piece's storage while keeping the other indexes, and joined
 * copies everything into one string.
 */
#include "chunked_bytes.h"

#include <algorithm>
#include <cstring>

void chunked_bytes::append(const char* data, std::size_t n) {
  if (n == 0) return;
  if (chunks_.empty()) chunks_.emplace_back();
  if (chunks_.size() == 1 && chunks_[0].block.data() == nullptr) {
    piece& first = chunks_[0];
    if (first.small.size() + n <= small_size) {
      first.small.append(data, n);
      size_ += n;
      return;
    }
    // Too long for a string: the bytes so far move into the first mapped chunk.
    first.block.resize(chunk_size);  // mapped, committed only as it is written
    std::memcpy(first.block.data(), first.small.data(), first.small.size());
    first.used = first.small.size();
    std::string().swap(first.small);
  }
  // For example, with the last block holding chunk_size − 10 bytes, appending 25 puts 10 there and
  // 15 in a new block.
  while (n > 0) {
    if (chunks_.back().used == chunk_size) {
      piece p;
      p.block.resize(chunk_size);
      chunks_.push_back(std::move(p));
    }
    piece& last = chunks_.back();
    const std::size_t take = std::min(n, chunk_size - last.used);
    std::memcpy(last.block.data() + last.used, data, take);
    last.used += take;
    size_ += take;
    data += take;
    n -= take;
  }
}

void chunked_bytes::clear() {
  chunks_.clear();
  size_ = 0;
}

void chunked_bytes::release_chunk(std::size_t i) {
  size_ -= chunk(i).size();
  chunks_[i].block = mapped_block();
  std::string().swap(chunks_[i].small);
  chunks_[i].used = 0;
}

std::string chunked_bytes::joined() const {
  std::string out;
  out.reserve(size_);
  for (std::size_t i = 0; i < chunks_.size(); ++i) out.append(chunk(i));
  return out;
}
