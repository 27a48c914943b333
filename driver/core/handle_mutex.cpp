#include "handle_mutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// How long a waiter sleeps before it looks at the lock again, should a release have missed it.
constexpr long wait_slice_ns = 1'000'000;

long futex(std::atomic<int>& word, int op, int value, const timespec* timeout) {
  static_assert(sizeof(std::atomic<int>) == sizeof(int));
  return syscall(SYS_futex, reinterpret_cast<int*>(&word), op, value, timeout, nullptr, 0);
}

}  // namespace

void handle_mutex::lock_contended() noexcept {
  const timespec slice{0, wait_slice_ns};
  while (state_.exchange(held_with_waiters, std::memory_order_acquire) != free)
    futex(state_, FUTEX_WAIT_PRIVATE, held_with_waiters, &slice);
}

void handle_mutex::wake_one() noexcept { futex(state_, FUTEX_WAKE_PRIVATE, 1, nullptr); }
