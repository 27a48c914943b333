// my_vsprintf: the bounded formatter used for log lines and diagnostic messages.
#pragma once

#include <cstdarg>
#include <cstddef>

// Appends to buffer, which has `room` bytes left, keeping a reserve of 20 bytes; the buffer is
// always terminated. Returns the number of bytes written. Directives:
//   %d int, %u long, %l long long, %x %X int, %c int, %p pointer, %r SQLRETURN (as int),
//   %s const char*, %q (const char*, int length), %Q %T (const SQLWCHAR*, int length),
//   %S (const my_string*).
int my_vsprintf(char* buffer, int room, const char* format, va_list args);
int my_sprintf(char* buffer, int room, const char* format, ...);
