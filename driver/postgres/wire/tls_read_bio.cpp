#include "tls_read_bio.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct read_buffer {
  int fd = -1;
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t capacity = 0;
  std::size_t start = 0;  // the unread bytes are [start, end)
  std::size_t end = 0;
  bool eof = false;       // the socket has reported its end
};

read_buffer& buffer_of(BIO* b) { return *static_cast<read_buffer*>(BIO_get_data(b)); }

// One read of the socket, as read(2) reports it. Like OpenSSL's own socket BIO, an interrupted
// read or one that would block is a retry, and an end of stream is remembered for BIO_eof.
long read_socket(BIO* b, read_buffer& s, void* into, std::size_t n) {
  const ssize_t got = ::read(s.fd, into, n);
  if (got == 0) s.eof = true;
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(b);
  return static_cast<long>(got);
}

int buffered_read(BIO* b, char* out, int length) {
  BIO_clear_retry_flags(b);
  if (out == nullptr || length <= 0) return 0;
  read_buffer& s = buffer_of(b);
  const auto want = static_cast<std::size_t>(length);
  if (s.start == s.end) {
    s.start = s.end = 0;
    // A read as large as the buffer gains nothing from it.
    if (want >= s.capacity) return static_cast<int>(read_socket(b, s, out, want));
    const long got = read_socket(b, s, s.bytes.get(), s.capacity);
    if (got <= 0) return static_cast<int>(got);
    s.end = static_cast<std::size_t>(got);
  }
  const std::size_t n = std::min(want, s.end - s.start);
  std::memcpy(out, s.bytes.get() + s.start, n);
  s.start += n;
  return static_cast<int>(n);
}

long buffered_ctrl(BIO* b, int command, long number, void* pointer) {
  read_buffer& s = buffer_of(b);
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_PENDING:
      return static_cast<long>(s.end - s.start);
    case BIO_CTRL_EOF:
      return s.start == s.end && s.eof ? 1 : 0;
    case BIO_CTRL_PEEK: {
      // Copies up to `number` unread bytes without taking them.
      if (pointer == nullptr || number <= 0) return 0;
      const std::size_t n = std::min(static_cast<std::size_t>(number), s.end - s.start);
      std::memcpy(pointer, s.bytes.get() + s.start, n);
      return static_cast<long>(n);
    }
    case BIO_C_GET_FD:
      if (pointer != nullptr) *static_cast<int*>(pointer) = s.fd;
      return s.fd;
    default:
      return 0;
  }
}

int buffered_destroy(BIO* b) {
  std::unique_ptr<read_buffer> owned(static_cast<read_buffer*>(BIO_get_data(b)));
  BIO_set_data(b, nullptr);
  BIO_set_init(b, 0);
  return 1;
}

const BIO_METHOD* buffered_socket_method() {
  static const std::unique_ptr<BIO_METHOD, decltype(&BIO_meth_free)> method = [] {
    std::unique_ptr<BIO_METHOD, decltype(&BIO_meth_free)> m(
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "buffered socket"),
        &BIO_meth_free);
    if (m && (BIO_meth_set_read(m.get(), buffered_read) != 1 || BIO_meth_set_ctrl(m.get(), buffered_ctrl) != 1 ||
              BIO_meth_set_destroy(m.get(), buffered_destroy) != 1))
      m.reset();
    return m;
  }();
  return method.get();
}

}  // namespace

BIO* new_buffered_socket_bio(int fd, std::size_t capacity) {
  const BIO_METHOD* method = buffered_socket_method();
  if (method == nullptr || capacity == 0) return nullptr;
  std::unique_ptr<read_buffer> s(new (std::nothrow) read_buffer);
  if (!s) return nullptr;
  s->bytes.reset(new (std::nothrow) unsigned char[capacity]);
  if (!s->bytes) return nullptr;
  s->fd = fd;
  s->capacity = capacity;
  BIO* b = BIO_new(method);
  if (b == nullptr) return nullptr;
  BIO_set_data(b, s.release());
  BIO_set_init(b, 1);
  return b;
}
