// The bytes of one column value as a statement holds them: either a private copy, or a view into
// a block that someone else owns and keeps alive through a shared owner. A value of a large row
// is viewed in place in the message it arrived in, so a gigabyte value is held once, however
// many places (the connection's cache, the statement's row, a scrollable cursor's copy) refer to
// it; copying a viewed value copies the view, not the bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class value_bytes {
 public:
  value_bytes() = default;

  const char* data() const { return owner_ ? shared_ : own_.data(); }
  std::size_t size() const { return owner_ ? shared_size_ : own_.size(); }
  bool empty() const { return size() == 0; }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }
  char operator[](std::size_t i) const { return data()[i]; }
  bool operator==(std::string_view other) const { return view() == other; }

  void clear() {
    release();
    own_.clear();
  }
  // A private copy of n bytes at p; the buffer of an earlier private copy is reused.
  void assign(const char* p, std::size_t n) {
    release();
    own_.assign(p, n);
  }
  value_bytes& operator=(std::string_view text) {
    assign(text.data(), text.size());
    return *this;
  }
  value_bytes& operator=(const char* text) { return *this = std::string_view(text); }
  value_bytes& operator=(std::string&& text) {
    release();
    own_ = std::move(text);
    return *this;
  }
  // Takes the bytes of `text` as a private copy by trading buffers: `text` is left holding
  // this value's former buffer (its contents unspecified), for its owner to reuse.
  void trade(std::string& text) {
    release();
    own_.swap(text);
  }
  // Refers to n bytes at p, which `owner` keeps alive for as long as this value holds it.
  void share(std::shared_ptr<const void> owner, const char* p, std::size_t n) {
    owner_ = std::move(owner);
    shared_ = p;
    shared_size_ = n;
    own_.clear();
  }
  // The first n bytes (all when there are fewer), viewed in the same block when this value is a
  // view.
  value_bytes prefix(std::size_t n) const {
    value_bytes v;
    if (n > size()) n = size();
    if (owner_)
      v.share(owner_, shared_, n);
    else
      v.own_.assign(own_, 0, n);
    return v;
  }
  // Changes one byte; a viewed value becomes a private copy first (the block is shared).
  void set_byte(std::size_t i, char c) {
    if (owner_) {
      std::string copy(view());
      *this = std::move(copy);
    }
    own_[i] = c;
  }

 private:
  void release() {
    if (owner_) {
      owner_.reset();
      shared_ = nullptr;
      shared_size_ = 0;
    }
  }

  std::string own_;
  std::shared_ptr<const void> owner_;
  const char* shared_ = nullptr;
  std::size_t shared_size_ = 0;
};
