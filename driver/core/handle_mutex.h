// The lock of a handle's entry points and of a connection's protocol session. Every ODBC call
// takes two of them, almost always without contention: taking and releasing one is then a
// single atomic instruction each, inline, instead of a call into the threads library. A thread
// that finds the lock held sleeps on the atomic (a futex) until the holder releases it.
#pragma once

#include <atomic>

class handle_mutex {
 public:
  handle_mutex() = default;
  handle_mutex(const handle_mutex&) = delete;
  handle_mutex& operator=(const handle_mutex&) = delete;

  void lock() noexcept {
    int expected = free;
    if (!state_.compare_exchange_strong(expected, held, std::memory_order_acquire,
                                        std::memory_order_relaxed))
      lock_contended();
  }
  bool try_lock() noexcept {
    int expected = free;
    return state_.compare_exchange_strong(expected, held, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void unlock() noexcept {
    if (state_.exchange(free, std::memory_order_release) == held_with_waiters) state_.notify_one();
  }

 private:
  static constexpr int free = 0, held = 1, held_with_waiters = 2;

  // Marks the lock as wanted by a sleeper, so that its release wakes one, and sleeps until the
  // lock is free; whoever takes it this way leaves the mark, as another thread may sleep too.
  void lock_contended() noexcept {
    while (state_.exchange(held_with_waiters, std::memory_order_acquire) != free)
      state_.wait(held_with_waiters, std::memory_order_relaxed);
  }

  std::atomic<int> state_{free};
};
