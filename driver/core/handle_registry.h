// The set of live handles. Entry points look an application's handle up here before they read
// its tag, so that a stale or made-up pointer is refused instead of dereferenced.
#pragma once

#include <cstdint>

struct handle_header;

void register_handle(const handle_header* h);
void unregister_handle(const handle_header* h);
bool handle_is_live(const void* h);

// The record behind an application handle when it is live and carries `tag`; null otherwise.
handle_header* lookup_handle(const void* h, std::int32_t tag);

// The tag of the records an ODBC handle type (SQL_HANDLE_ENV ... SQL_HANDLE_DESC) names; 0 for
// any other number.
std::int32_t tag_of_handle_type(int handle_type);

template <class T>
T* checked_handle(const void* h, std::int32_t tag) {
  return static_cast<T*>(lookup_handle(h, tag));
}
