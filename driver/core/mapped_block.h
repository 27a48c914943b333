// A block of memory mapped from the kernel. Growing it remaps its pages instead of copying them,
// so a block of a gigabyte is never held twice while it grows; a page takes memory only once
// something is written into it, and the whole block goes back to the system when it is freed.
// The receive buffer is one; so are the chunks that keep a value the application sends in
// pieces.
#pragma once

#include <cstddef>

class mapped_block {
 public:
  mapped_block() = default;
  explicit mapped_block(std::size_t size) { resize(size); }
  ~mapped_block();
  mapped_block(mapped_block&& other) noexcept;
  mapped_block& operator=(mapped_block&& other) noexcept;
  mapped_block(const mapped_block&) = delete;
  mapped_block& operator=(const mapped_block&) = delete;

  unsigned char* data() { return bytes_; }
  const unsigned char* data() const { return bytes_; }
  std::size_t size() const { return size_; }
  unsigned char& operator[](std::size_t i) { return bytes_[i]; }
  unsigned char operator[](std::size_t i) const { return bytes_[i]; }

  // Makes the block n bytes long, keeping the first min(n, size()) bytes. Throws
  // std::bad_alloc when the memory cannot be had; the block is then unchanged.
  void resize(std::size_t n);

 private:
  unsigned char* bytes_ = nullptr;
  std::size_t size_ = 0;    // bytes in use
  std::size_t mapped_ = 0;  // bytes mapped: size_ rounded up to whole pages
};
