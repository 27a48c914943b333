// The MD5 message digest (RFC 1321), used for PostgreSQL's "md5" password authentication.
//
// The four *_basic functions follow the RFC's reference interface: a context of two 32-bit
// bit-count words, four 32-bit state words and a 64-byte block buffer. md5_hasher wraps them
// for C++ callers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct md5_context {
  std::uint32_t count[2];   // number of bits hashed so far, modulo 2^64 (low word first)
  std::uint32_t state[4];   // A, B, C, D
  unsigned char buffer[64]; // bytes of the current, incomplete block
};

using md5_digest = std::array<unsigned char, 16>;

void MD5_Init_basic(md5_context& ctx);
void MD5_Update_basic(md5_context& ctx, const void* data, std::size_t length);
// Pads, appends the length, writes the 16-byte digest and wipes the context.
void MD5_Final_basic(unsigned char digest[16], md5_context& ctx);
// Runs the four rounds over one 64-byte block.
void MD5_Transform_basic(std::uint32_t state[4], const unsigned char block[64]);

class md5_hasher {
 public:
  md5_hasher() { MD5_Init_basic(ctx_); }
  md5_hasher& update(const void* data, std::size_t length) {
    MD5_Update_basic(ctx_, data, length);
    return *this;
  }
  md5_hasher& update(std::string_view text) { return update(text.data(), text.size()); }
  md5_digest finish() {
    md5_digest d;
    MD5_Final_basic(d.data(), ctx_);
    return d;
  }

 private:
  md5_context ctx_;
};

// 32 lower-case hexadecimal digits.
std::string md5_hex(const md5_digest& digest);

// The answer to PostgreSQL's MD5 password request:
// "md5" + hex(md5(hex(md5(password + user)) + salt)).
std::string md5_password_answer(std::string_view password, std::string_view user,
                                const unsigned char salt[4]);
