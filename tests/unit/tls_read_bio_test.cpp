// The BIO TLS records are read through: one socket read serves many small reads, peeks and the
// pending count see the buffer, a read as large as the buffer bypasses it, and the end of the
// stream and a read that would block are reported the way OpenSSL's socket BIO reports them.
#include "tls_read_bio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

struct socket_pair {
  int ends[2] = {-1, -1};
  socket_pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
  ~socket_pair() {
    for (int fd : ends)
      if (fd >= 0) ::close(fd);
  }
  void send(const std::string& bytes) const {
    ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

using bio_ptr = std::unique_ptr<BIO, decltype(&BIO_free)>;

std::string read_exactly(BIO* b, int n) {
  std::string out(static_cast<std::size_t>(n), '\0');
  const int got = BIO_read(b, out.data(), n);
  out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return out;
}

TEST(TlsReadBio, SmallReadsAreServedFromOneSocketReadAndPeeksTakeNothing) {
  socket_pair s;
  bio_ptr b(new_buffered_socket_bio(s.ends[0], 64), &BIO_free);
  ASSERT_TRUE(b);
  s.send("HEADRbody-onenext");
  EXPECT_EQ(read_exactly(b.get(), 5), "HEADR");
  // Everything the socket held is in the buffer now: the other end's data is all read.
  EXPECT_EQ(BIO_pending(b.get()), 12);
  char peeked[4] = {};
  EXPECT_EQ(BIO_buffer_peek(b.get(), peeked, 4), 4);
  EXPECT_EQ(std::string(peeked, 4), "body");
  EXPECT_EQ(read_exactly(b.get(), 8), "body-one");
  // A read wanting more than is buffered gets what there is; the rest comes with the next.
  EXPECT_EQ(read_exactly(b.get(), 10), "next");
  EXPECT_EQ(BIO_pending(b.get()), 0);
  s.send("more");
  EXPECT_EQ(read_exactly(b.get(), 4), "more");
}

TEST(TlsReadBio, AReadAsLargeAsTheBufferGoesStraightToTheCaller) {
  socket_pair s;
  bio_ptr b(new_buffered_socket_bio(s.ends[0], 16), &BIO_free);
  ASSERT_TRUE(b);
  const std::string big(40, 'x');
  s.send(big);
  EXPECT_EQ(read_exactly(b.get(), 40), big);
  EXPECT_EQ(BIO_pending(b.get()), 0);
}

TEST(TlsReadBio, EndOfStreamAndWouldBlockAreReportedLikeASocket) {
  socket_pair s;
  bio_ptr b(new_buffered_socket_bio(s.ends[0], 64), &BIO_free);
  ASSERT_TRUE(b);
  ASSERT_EQ(::fcntl(s.ends[0], F_SETFL, ::fcntl(s.ends[0], F_GETFL) | O_NONBLOCK), 0);
  char c = 0;
  EXPECT_EQ(BIO_read(b.get(), &c, 1), -1);
  EXPECT_TRUE(BIO_should_retry(b.get()));
  EXPECT_TRUE(BIO_should_read(b.get()));
  EXPECT_EQ(BIO_eof(b.get()), 0);

  s.send("z");
  ::shutdown(s.ends[1], SHUT_WR);
  EXPECT_EQ(BIO_read(b.get(), &c, 1), 1);
  EXPECT_FALSE(BIO_should_retry(b.get()));
  EXPECT_EQ(c, 'z');
  EXPECT_EQ(BIO_read(b.get(), &c, 1), 0);
  EXPECT_FALSE(BIO_should_retry(b.get()));
  EXPECT_EQ(BIO_eof(b.get()), 1);
}

}  // namespace
