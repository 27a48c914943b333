// The BIO TLS records are read from: a socket read through a buffer of its own.
#pragma once

#include <openssl/bio.h>

#include <cstddef>

// OpenSSL reads each record as its header and then its body; the buffer serves both from one
// large read of the socket. Replies to requests sent back to back arrive as many small
// records, which then cost neither a system call each nor a move of everything read ahead.
// The socket is not closed with the BIO. Null when memory runs out.
BIO* new_buffered_socket_bio(int fd, std::size_t capacity);
