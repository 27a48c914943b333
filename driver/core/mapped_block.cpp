/*
 * Implements mapped_block with anonymous private mappings sized in whole pages: resize creates,
 * grows through mremap or drops the mapping, moves hand the mapping to the target and leave the
 * source empty, and the destructor unmaps.
 */
#include "mapped_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <utility>

namespace {

std::size_t page_size() {
  static const std::size_t size = [] {
    const long n = sysconf(_SC_PAGESIZE);
    // The page size is read once; if sysconf fails, 4096 is used.
    return n > 0 ? static_cast<std::size_t>(n) : std::size_t{4096};
  }();
  return size;
}

std::size_t whole_pages(std::size_t n) {
  const std::size_t page = page_size();
  // With 4096-byte pages, 5000 rounds up to 8192 and 0 stays 0.
  return (n + page - 1) / page * page;
}

}  // namespace

mapped_block::~mapped_block() {
  if (bytes_ != nullptr) munmap(bytes_, mapped_);
}

mapped_block::mapped_block(mapped_block&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

mapped_block& mapped_block::operator=(mapped_block&& other) noexcept {
  if (this != &other) {
    if (bytes_ != nullptr) munmap(bytes_, mapped_);
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void mapped_block::resize(std::size_t n) {
  const std::size_t pages = whole_pages(n);
  // For n close to SIZE_MAX the sum wraps around, which shows up as a result smaller than n.
  if (pages < n) throw std::bad_alloc();  // the rounding overflowed
  // With 4096-byte pages, going from 100 to 3000 bytes needs no system call and only changes
  // size_. This also catches n == 0 on an empty block.
  if (pages == mapped_) {
    size_ = n;
    return;
  }
  // Reached only when a mapping exists, because the empty case already returned above.
  if (pages == 0) {
    munmap(bytes_, mapped_);
    bytes_ = nullptr;
    size_ = mapped_ = 0;
    return;
  }
  void* p = bytes_ == nullptr
                ? mmap(nullptr, pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                : mremap(bytes_, mapped_, pages, MREMAP_MAYMOVE);
  // Nothing has been assigned yet, so on failure the old mapping and sizes stay as they were.
  if (p == MAP_FAILED) throw std::bad_alloc();
  bytes_ = static_cast<unsigned char*>(p);
  size_ = n;
  mapped_ = pages;
}
