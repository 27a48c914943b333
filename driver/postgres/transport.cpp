// Scaffolding: replaced by the transport implementation.
#include "transport.h"

#include <unistd.h>

pg_transport::pg_transport() = default;
pg_transport::~pg_transport() { close(); }
void pg_transport::adopt_fd(int fd) { fd_ = fd; }
void pg_transport::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}
