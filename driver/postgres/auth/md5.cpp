// MD5 as RFC 1321 defines it: 64-byte blocks, four rounds of sixteen steps, little-endian words.
#include "md5.h"

#include <cstring>

namespace {

// T[i] = floor(2^32 * |sin(i + 1)|)
constexpr std::uint32_t sine_table[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

// Left-rotation amounts, four per round.
constexpr int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The rotation amounts come from shifts and lie between 4 and 23, so neither shift reaches 32.
constexpr std::uint32_t rotate_left(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Reads p[0]..p[3] as a little-endian word: the bytes 01 02 03 04 give 0x04030201.
std::uint32_t load_le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

void store_le32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// Sets a zero bit count, the four starting words and an empty buffer; a context must pass through
// here before any update.
void MD5_Init_basic(md5_context& ctx) {
  ctx.count[0] = ctx.count[1] = 0;
  ctx.state[0] = 0x67452301;
  ctx.state[1] = 0xefcdab89;
  ctx.state[2] = 0x98badcfe;
  ctx.state[3] = 0x10325476;
  std::memset(ctx.buffer, 0, sizeof ctx.buffer);
}

void MD5_Transform_basic(std::uint32_t state[4], const unsigned char block[64]) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);

  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    // The round changes every sixteen steps: 0..15, 16..31, 32..47 and 48..63.
    const int round = i / 16;
    std::uint32_t f;
    int k;
    switch (round) {
      case 0:  // F(b,c,d) = (b & c) | (~b & d)
        f = (b & c) | (~b & d);
        k = i;
        break;
      case 1:  // G(b,c,d) = (b & d) | (c & ~d)
        f = (b & d) | (c & ~d);
        // Each round reads the sixteen words in its own order: round 2 starts at 1 in steps of 5,
        // round 3 at 5 in steps of 3, round 4 at 0 in steps of 7, all modulo 16. For example, step
        // 16 reads x[1] and step 17 reads x[6].
        k = (5 * i + 1) % 16;
        break;
      case 2:  // H(b,c,d) = b ^ c ^ d
        f = b ^ c ^ d;
        k = (3 * i + 5) % 16;
        break;
      default:  // I(b,c,d) = c ^ (b | ~d)
        f = c ^ (b | ~d);
        k = (7 * i) % 16;
        break;
    }
    const std::uint32_t rotated = b + rotate_left(a + f + x[k] + sine_table[i], shifts[round][i % 4]);
    // The four registers move one place each step; only b gets a new value.
    a = d;
    d = c;
    c = b;
    b = rotated;
  }
  // The block's result is added to the running state, not stored in its place.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD5_Update_basic(md5_context& ctx, const void* data, std::size_t length) {
  const auto* in = static_cast<const unsigned char*>(data);
  // The bytes already waiting in the buffer: the byte count modulo 64, taken from the bit count.
  std::size_t used = (ctx.count[0] >> 3) & 0x3F;

  // The bit count is kept modulo 2^64 in two words.
  const std::uint64_t bits = (std::uint64_t{ctx.count[1]} << 32 | ctx.count[0]) +
                             (static_cast<std::uint64_t>(length) << 3);
  ctx.count[0] = static_cast<std::uint32_t>(bits);
  ctx.count[1] = static_cast<std::uint32_t>(bits >> 32);

  const std::size_t room = 64 - used;
  std::size_t i = 0;
  // Example: with 60 bytes buffered and 10 arriving, room is 4. Those 4 complete the block, the
  // loop runs no whole block, and the remaining 6 start a fresh buffer.
  if (length >= room) {
    std::memcpy(ctx.buffer + used, in, room);
    MD5_Transform_basic(ctx.state, ctx.buffer);
    for (i = room; i + 64 <= length; i += 64) MD5_Transform_basic(ctx.state, in + i);
    used = 0;
  }
  // Input shorter than room simply joins the buffer.
  if (i < length) std::memcpy(ctx.buffer + used, in + i, length - i);
}

void MD5_Final_basic(unsigned char digest[16], md5_context& ctx) {
  unsigned char length_bytes[8];
  // The length is captured before padding, because the padding updates below raise the count.
  store_le32(length_bytes, ctx.count[0]);
  store_le32(length_bytes + 4, ctx.count[1]);

  // A one bit, then zeros up to 56 bytes modulo 64, then the 64-bit length.
  static constexpr unsigned char padding[64] = {0x80};
  const std::size_t used = (ctx.count[0] >> 3) & 0x3F;
  // Example: 10 bytes in the last block get 46 bytes of padding, making 56, and 64 with the 8-byte
  // length. 60 bytes get 60, reaching 120, and 128 with the length, which is two blocks.
  const std::size_t pad = used < 56 ? 56 - used : 120 - used;
  MD5_Update_basic(ctx, padding, pad);
  MD5_Update_basic(ctx, length_bytes, sizeof length_bytes);

  for (int i = 0; i < 4; ++i) store_le32(digest + 4 * i, ctx.state[i]);
  // The context is wiped, so it must be set up again before reuse.
  std::memset(&ctx, 0, sizeof ctx);
}

std::string md5_hex(const md5_digest& digest) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (unsigned char byte : digest) {
    out.push_back(hex_digits[byte >> 4]);
    out.push_back(hex_digits[byte & 0x0F]);
  }
  return out;
}

std::string md5_password_answer(std::string_view password, std::string_view user,
                                const unsigned char salt[4]) {
  // The inner hex digest is 32 characters; the answer is "md5" followed by 32 more, 35 in all.
  const std::string inner = md5_hex(md5_hasher().update(password).update(user).finish());
  return "md5" + md5_hex(md5_hasher().update(inner).update(salt, 4).finish());
}
