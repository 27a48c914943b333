// my_vsprintf: the bounded formatter of log lines and diagnostic messages.
//
// The buffer has `room` bytes left. Output keeps a reserve of 20 bytes: once fewer than 21 bytes
// are left before the next literal byte or directive, "..." is written and formatting stops.
// Independently of that rule, nothing is ever written beyond room - 1 characters plus the
// terminator, whatever the directive; a piece that does not fit is cut.

#include "format.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "my_string.h"
#include "odbc.h"

namespace {

constexpr int reserve = 20;

class bounded_writer {
 public:
  bounded_writer(char* buffer, int room) : buffer_(buffer), room_(room) {}

  // Bytes left in the buffer, the terminator's byte included.
  int left() const { return room_ - pos_; }
  int written() const { return pos_; }

  void put(char c) {
    if (pos_ < room_ - 1) buffer_[pos_++] = c;
  }
  void put(std::string_view s) {
    for (char c : s) put(c);
  }
  template <class... A>
  void put_formatted(const char* fmt, A... args) {
    char piece[64];
    const int n = std::snprintf(piece, sizeof piece, fmt, args...);
    if (n > 0) put(std::string_view(piece, static_cast<std::size_t>(n)));
  }
  bool ends_with_marker() const {
    return pos_ >= 3 && std::string_view(buffer_ + pos_ - 3, 3) == "...";
  }
  void terminate() { buffer_[pos_] = '\0'; }

 private:
  char* buffer_;
  int room_;
  int pos_ = 0;
};

void put_byte_escaped(bounded_writer& w, unsigned char b) {
  if (b >= 0x80)
    w.put_formatted("\\x%02X", static_cast<unsigned>(b));
  else
    w.put(static_cast<char>(b));
}

void put_unit_escaped(bounded_writer& w, unsigned u) {
  if (u > 127)
    w.put_formatted("\\x%04X", u);
  else
    w.put(static_cast<char>(u));
}

void put_length_suffix(bounded_writer& w, int length) {
  if (length == SQL_NTS)
    w.put("[SQL_NTS]");
  else
    w.put_formatted("[%d]", length);
}

void put_return_code(bounded_writer& w, int rc) {
  switch (rc) {
    case SQL_SUCCESS: w.put("SQL_SUCCESS"); break;
    case SQL_SUCCESS_WITH_INFO: w.put("SQL_SUCCESS_WITH_INFO"); break;
    case SQL_NO_DATA: w.put("SQL_NO_DATA"); break;
    case SQL_PARAM_DATA_AVAILABLE: w.put("SQL_PARAM_DATA_AVAILABLE"); break;
    case SQL_ERROR: w.put("SQL_ERROR"); break;
    default: w.put_formatted("%d", rc); break;
  }
}

void put_c_string(bounded_writer& w, const char* s) {
  if (s == nullptr) {
    w.put("(nul)");
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const std::size_t len = std::strlen(s);
  if (len > static_cast<std::size_t>(w.left() - reserve)) {
    // Too long: copy while the count of bytes taken stays below the shrinking room minus the
    // reserve, then mark the cut.
    std::size_t copied = 0;
    while (static_cast<long>(copied) < w.left() - reserve) put_byte_escaped(w, p[copied++]);
    w.put("...");
  } else {
    for (std::size_t i = 0; i < len; ++i) put_byte_escaped(w, p[i]);
  }
}

// %q: narrow text with an explicit length, quoted and followed by the length.
void put_quoted_narrow(bounded_writer& w, const char* s, int length) {
  if (s == nullptr) {
    w.put("(nul)");
    put_length_suffix(w, length);
    return;
  }
  w.put('\'');
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (int i = 0; w.left() > reserve; ++i) {
    if (length == SQL_NTS ? p[i] == 0 : i >= length) break;
    put_byte_escaped(w, p[i]);
  }
  if (w.left() <= reserve) w.put("...");
  w.put('\'');
  put_length_suffix(w, length);
}

// %Q, %T: wide text with an explicit length, as %q.
void put_quoted_wide(bounded_writer& w, const SQLWCHAR* s, int length) {
  if (s == nullptr) {
    w.put("(nul)");
    put_length_suffix(w, length);
    return;
  }
  w.put('\'');
  for (int i = 0; w.left() > reserve; ++i) {
    if (length == SQL_NTS ? s[i] == 0 : i >= length) break;
    put_unit_escaped(w, s[i]);
  }
  if (w.left() <= reserve) w.put("...");
  w.put('\'');
  put_length_suffix(w, length);
}

void put_my_string(bounded_writer& w, const my_string* s) {
  if (s == nullptr) {
    w.put("(nul)");
    return;
  }
  for (std::size_t i = 0; i < s->units.size() && s->units[i] != 0 && w.left() > reserve; ++i)
    put_unit_escaped(w, s->units[i]);
  if (w.left() <= 2 * reserve) w.put("...");
}

}  // namespace

int my_vsprintf(char* buffer, int room, const char* format, va_list args) {
  if (buffer == nullptr || room <= 0) return 0;
  bounded_writer w(buffer, room);
  if (format != nullptr) {
    for (const char* p = format; *p != '\0'; ++p) {
      if (w.left() < reserve + 1) {
        // Into the reserve: mark the cut and drop everything that follows. A piece that was
        // itself cut may already end in the marker; it is not doubled.
        if (!w.ends_with_marker()) w.put("...");
        break;
      }
      if (*p != '%') {
        w.put(*p);
        continue;
      }
      ++p;
      if (*p == '\0') break;  // a lone '%' at the very end produces nothing
      switch (*p) {
        case 'd': w.put_formatted("%d", va_arg(args, int)); break;
        case 'u': w.put_formatted("%ld", va_arg(args, long)); break;
        case 'l': w.put_formatted("%lld", va_arg(args, long long)); break;
        case 'x': w.put_formatted("%x", static_cast<unsigned>(va_arg(args, int))); break;
        case 'X': w.put_formatted("%X", static_cast<unsigned>(va_arg(args, int))); break;
        case 'c': w.put(static_cast<char>(va_arg(args, int))); break;
        case 'p': w.put_formatted("%p", va_arg(args, void*)); break;
        case 'r': put_return_code(w, va_arg(args, int)); break;
        case 's': put_c_string(w, va_arg(args, const char*)); break;
        case 'q': {
          const char* s = va_arg(args, const char*);
          put_quoted_narrow(w, s, va_arg(args, int));
          break;
        }
        case 'Q':
        case 'T': {
          const SQLWCHAR* s = va_arg(args, const SQLWCHAR*);
          put_quoted_wide(w, s, va_arg(args, int));
          break;
        }
        case 'S': put_my_string(w, va_arg(args, const my_string*)); break;
        case '%':
          // Not one of the original directives: "%%" is accepted as a literal percent sign.
          w.put('%');
          break;
        default:
          std::printf("char '%c'\n", *p);
          break;
      }
    }
  }
  w.terminate();
  return w.written();
}

int my_sprintf(char* buffer, int room, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = my_vsprintf(buffer, room, format, args);
  va_end(args);
  return n;
}
