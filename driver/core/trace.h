// Call-site helper for logging: tests the handle's flags before anything else is done and
// supplies the source file and line of the caller.
#pragma once

#include <source_location>

#include "handle_header.h"
#include "log.h"

struct log_site {
  const char* format;
  std::source_location where;
  log_site(const char* f, std::source_location w = std::source_location::current())
      : format(f), where(w) {}
};

const char* source_base_name(const char* path);

template <class... A>
inline void trace(const handle_header* h, int level, log_site site, A... args) {
  if (h != nullptr && h->log_flags != 0)
    log_msg(h, source_base_name(site.where.file_name()), static_cast<int>(site.where.line()),
            level, site.format, args...);
}
