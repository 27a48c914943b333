// Bounded reading of backend messages and building of frontend messages.
//
// A backend message body is read through msg_reader, whose getters check what is left before
// they read; any read past the end of the message throws protocol_violation, which the
// message loop turns into a broken connection. Frontend messages are built with msg_builder,
// which writes big-endian integers and fills in the length word at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The server broke the protocol: the stream can no longer be trusted.
struct protocol_violation : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The big-endian 32-bit word at p (the protocol's byte order).
inline std::uint32_t read_be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

class msg_reader {
 public:
  msg_reader(const unsigned char* begin, std::size_t size) : p_(begin), end_(begin + size) {}

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  bool at_end() const { return p_ == end_; }

  std::uint8_t byte() {
    need(1);
    return *p_++;
  }
  std::int16_t int16() {
    need(2);
    auto v = static_cast<std::uint16_t>((p_[0] << 8) | p_[1]);
    p_ += 2;
    return static_cast<std::int16_t>(v);
  }
  std::uint16_t uint16() { return static_cast<std::uint16_t>(int16()); }
  std::int32_t int32() {
    need(4);
    const std::uint32_t v = read_be32(p_);
    p_ += 4;
    return static_cast<std::int32_t>(v);
  }
  std::uint32_t uint32() { return static_cast<std::uint32_t>(int32()); }
  // A NUL-terminated string; the terminator must lie inside the message.
  std::string_view cstring() {
    const void* nul = std::memchr(p_, 0, remaining());
    if (nul == nullptr) throw protocol_violation("unterminated string in server message");
    auto n = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - p_);
    std::string_view s(reinterpret_cast<const char*>(p_), n);
    p_ += n + 1;
    return s;
  }
  // n raw bytes that must lie inside the message.
  const unsigned char* bytes(std::size_t n) {
    need(n);
    const unsigned char* at = p_;
    p_ += n;
    return at;
  }
  std::string_view rest() {
    std::string_view s(reinterpret_cast<const char*>(p_), remaining());
    p_ = end_;
    return s;
  }
  void skip(std::size_t n) { bytes(n); }
  // The whole declared length must have been consumed.
  void expect_end() const {
    if (!at_end()) throw protocol_violation("trailing bytes in server message");
  }

 private:
  void need(std::size_t n) const {
    if (n > remaining()) throw protocol_violation("server message shorter than its contents");
  }
  const unsigned char* p_;
  const unsigned char* end_;
};

class msg_builder {
 public:
  // type 0 builds a message without a type byte (StartupMessage, SSLRequest, CancelRequest).
  explicit msg_builder(char type = 0) {
    buf_.reserve(64);  // most messages fit: one allocation
    if (type != 0) buf_.push_back(static_cast<unsigned char>(type));
    length_at_ = buf_.size();
    int32(0);  // length, filled in by finish()
  }
  msg_builder& byte(std::uint8_t b) {
    buf_.push_back(b);
    return *this;
  }
  msg_builder& int16(std::int16_t v) {
    auto u = static_cast<std::uint16_t>(v);
    buf_.push_back(static_cast<unsigned char>(u >> 8));
    buf_.push_back(static_cast<unsigned char>(u));
    return *this;
  }
  msg_builder& int32(std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8) buf_.push_back(static_cast<unsigned char>(u >> shift));
    return *this;
  }
  // Room for `more` bytes beyond what the message holds, in one allocation.
  msg_builder& reserve(std::size_t more) {
    buf_.reserve(buf_.size() + more);
    return *this;
  }
  msg_builder& cstring(std::string_view s) {
    raw(s);
    buf_.push_back(0);
    return *this;
  }
  msg_builder& raw(std::string_view s) {
    buf_.insert(buf_.end(), s.begin(), s.end());
    return *this;
  }
  msg_builder& raw(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    buf_.insert(buf_.end(), p, p + n);
    return *this;
  }
  // Fills in the length word and hands the message out.
  std::vector<unsigned char> finish() {
    auto len = static_cast<std::uint32_t>(buf_.size() - length_at_);
    for (int i = 0; i < 4; ++i)
      buf_[length_at_ + static_cast<std::size_t>(i)] = static_cast<unsigned char>(len >> (24 - 8 * i));
    return std::move(buf_);
  }

 private:
  std::vector<unsigned char> buf_;
  std::size_t length_at_ = 0;
};

// The server's startup exchange cannot go on (an authentication method that is not supported,
// bad SCRAM data, a failed server signature). The message text becomes an 08001 diagnostic on
// the connection.
struct auth_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
