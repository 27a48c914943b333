#include "handle_registry.h"

#include <atomic>
#include <shared_mutex>
#include <unordered_set>

#include "handles.h"

namespace {

struct registry {
  std::shared_mutex mutex;
  std::unordered_set<const void*> live;
  // The handle found live last: an application calls on the same handle many times in a row,
  // and those lookups need neither the lock nor the set. It is set only under the lock (shared)
  // and cleared under the lock (exclusive) when its handle is unregistered, before the record is
  // released, so it never names a handle that is gone.
  std::atomic<const void*> recent{nullptr};
};

registry& the_registry() {
  static registry r;
  return r;
}

}  // namespace

void register_handle(const handle_header* h) {
  auto& r = the_registry();
  std::unique_lock lock(r.mutex);
  r.live.insert(h);
}

void unregister_handle(const handle_header* h) {
  auto& r = the_registry();
  std::unique_lock lock(r.mutex);
  r.live.erase(h);
  const void* expected = h;
  r.recent.compare_exchange_strong(expected, nullptr, std::memory_order_release);
}

bool handle_is_live(const void* h) {
  if (h == nullptr) return false;
  auto& r = the_registry();
  if (r.recent.load(std::memory_order_acquire) == h) return true;
  std::shared_lock lock(r.mutex);
  if (r.live.count(h) == 0) return false;
  r.recent.store(h, std::memory_order_release);
  return true;
}

handle_header* lookup_handle(const void* h, std::int32_t tag) {
  if (!handle_is_live(h)) return nullptr;
  auto* header = static_cast<handle_header*>(const_cast<void*>(h));
  return header->type == tag ? header : nullptr;
}

std::int32_t tag_of_handle_type(int handle_type) {
  switch (handle_type) {
    case SQL_HANDLE_ENV: return MY_ENVIRONMENT_HANDLE;
    case SQL_HANDLE_DBC: return MY_CONNECTION_HANDLE;
    case SQL_HANDLE_STMT: return MY_STATEMENT_HANDLE;
    case SQL_HANDLE_DESC: return MY_DESCRIPTOR_HANDLE;
    default: return 0;
  }
}
