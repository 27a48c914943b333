// my_wprintf: builds a my_string from a format with the driver's few directives. Used for SQL
// texts and connection strings, so it grows without limit rather than cutting.

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "my_string.h"

namespace {

constexpr std::size_t initial_units = 1024;

void append_bytes(std::u16string& out, const char* bytes) {
  // Bytes are widened with zero extension (Latin-1).
  for (; *bytes != '\0'; ++bytes) out.push_back(static_cast<unsigned char>(*bytes));
}

}  // namespace

my_string_ptr my_wprintf(const char* format, ...) {
  if (format == nullptr) return nullptr;
  va_list args;
  va_start(args, format);
  my_string_ptr result;
  try {
    std::u16string out;
    // std::u16string grows geometrically, so a piece of any size fits after one reallocation.
    out.reserve(initial_units);
    for (const char* p = format; *p != '\0'; ++p) {
      if (*p != '%') {
        out.push_back(static_cast<unsigned char>(*p));
        continue;
      }
      ++p;
      if (*p == '\0') break;  // a lone '%' at the very end produces nothing
      switch (*p) {
        case 'S': {
          const my_string* s = va_arg(args, const my_string*);
          if (s == nullptr)
            append_bytes(out, "(nul)");
          else
            out.append(s->units);
          break;
        }
        case 'd':
          append_bytes(out, std::to_string(va_arg(args, int)).c_str());
          break;
        case 'l':
          append_bytes(out, std::to_string(va_arg(args, long)).c_str());
          break;
        case 's': {
          const char* s = va_arg(args, const char*);
          append_bytes(out, s == nullptr ? "(nul)" : s);
          break;
        }
        case '%':
          // Not one of the original directives: "%%" is accepted as a literal percent sign.
          out.push_back(u'%');
          break;
        default:
          std::fprintf(stderr, "my_wprintf: internal error: unknown directive '%c'\n", *p);
          break;
      }
    }
    result = std::make_unique<my_string>(std::move(out));
  } catch (const std::bad_alloc&) {
    result = nullptr;
  }
  va_end(args);
  return result;
}
