// The lock of a handle's entry points and of a connection's protocol session. Every ODBC call
// takes one, almost always without contention: taking it is then a single atomic instruction
// and releasing it a plain store, inline, instead of calls into the threads library. A thread
// that finds the lock held sleeps on it (a futex) until the holder releases it.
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
  // Only the holder changes a held lock back to free, so a load and a store do: no second
  // atomic instruction on every call. A sleeper that marks the lock between the two is not
  // woken by this release; its sleep is bounded (see lock_contended), so it then finds the
  // lock free by itself.
  void unlock() noexcept {
    const int was = state_.load(std::memory_order_relaxed);
    state_.store(free, std::memory_order_release);
    if (was == held_with_waiters) wake_one();
  }

 private:
  static constexpr int free = 0, held = 1, held_with_waiters = 2;

  // Marks the lock as wanted by a sleeper, so that its release wakes one, and sleeps until the
  // lock is free (or a millisecond has passed); whoever takes it this way leaves the mark, as
  // another thread may sleep too.
  void lock_contended() noexcept;
  void wake_one() noexcept;

  std::atomic<int> state_{free};
};
