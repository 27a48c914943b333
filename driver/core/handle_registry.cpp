/*
 * Keeps a process-wide set of live handle addresses behind a reader-writer lock, plus a one-entry
 * memo of the address last found live. Registering and unregistering take the lock exclusively. A
 * liveness check tries the memo first, then looks in the set under the shared lock and remembers a
 * hit. The tag lookup reads a record's tag only once its address is known to be live.
 */
#include "handle_registry.h"

#include <atomic>
#include <shared_mutex>
#include <unordered_set>

#include "handles.h"

namespace {

struct registry {
  std::shared_mutex mutex;
  std::unordered_set<const void*> live;
};

// Built on first use, so registering a handle works even from other static initialisers.
registry& the_registry() {
  static registry r;
  return r;
}

}  // namespace

constinit std::atomic<const void*> recent_live_handle{nullptr};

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
  // The memo is cleared only if it still names this handle, and under the exclusive lock, so no
  // shared-lock check can store it again between the erase and this clear.
  recent_live_handle.compare_exchange_strong(expected, nullptr, std::memory_order_release);
}

bool handle_is_live(const void* h) {
  if (h == nullptr) return false;
  auto& r = the_registry();
  if (recent_live_handle.load(std::memory_order_acquire) == h) return true;
  std::shared_lock lock(r.mutex);
  if (r.live.count(h) == 0) return false;
  // Stored while the shared lock is held, which unregister_handle's exclusive lock excludes.
  recent_live_handle.store(h, std::memory_order_release);
  return true;
}

handle_header* lookup_handle_in_registry(const void* h, std::int32_t tag) {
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
    // Any other number gives 0, a tag that no record's type is expected to match, so the lookup
    // yields null.
    default: return 0;
  }
}
