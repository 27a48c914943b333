// The set of live handles. Entry points look an application's handle up here before they read
// its tag, so that a stale or made-up pointer is refused instead of dereferenced.
#pragma once

#include <atomic>
#include <cstdint>

#include "handle_header.h"

void register_handle(const handle_header* h);
void unregister_handle(const handle_header* h);
bool handle_is_live(const void* h);

// The handle found live last: an application calls on the same handle many times in a row,
// and those lookups need neither the registry's lock nor its set. It is set only under the
// registry's lock (shared) and cleared under it (exclusive) when its handle is unregistered,
// before the record is released, so it never names a handle that is gone.
extern std::atomic<const void*> recent_live_handle;

handle_header* lookup_handle_in_registry(const void* h, std::int32_t tag);

// The record behind an application handle when it is live and carries `tag`; null otherwise.
inline handle_header* lookup_handle(const void* h, std::int32_t tag) {
  if (h != nullptr && recent_live_handle.load(std::memory_order_acquire) == h) {
    auto* header = static_cast<handle_header*>(const_cast<void*>(h));
    return header->type == tag ? header : nullptr;
  }
  return lookup_handle_in_registry(h, tag);
}

// The tag of the records an ODBC handle type (SQL_HANDLE_ENV ... SQL_HANDLE_DESC) names; 0 for
// any other number.
std::int32_t tag_of_handle_type(int handle_type);

template <class T>
T* checked_handle(const void* h, std::int32_t tag) {
  return static_cast<T*>(lookup_handle(h, tag));
}
