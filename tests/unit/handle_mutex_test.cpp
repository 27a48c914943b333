// The handle lock under contention: mutual exclusion, and sleepers that get the lock once it
// is released.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "handle_mutex.h"

namespace {

TEST(HandleMutex, ExcludesEveryOtherHolder) {
  handle_mutex m;
  long counter = 0;  // changed only under the lock; a lost update shows a missed exclusion
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  constexpr int threads = 4, rounds = 100'000;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        std::lock_guard hold(m);
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++counter;
        inside.fetch_sub(1);
      }
    });
  for (auto& t : pool) t.join();
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(counter, long{threads} * rounds);
}

TEST(HandleMutex, SleepersTakeTheLockWhenItIsReleased) {
  handle_mutex m;
  m.lock();
  std::atomic<int> taken{0};
  std::vector<std::thread> sleepers;
  for (int t = 0; t < 3; ++t)
    sleepers.emplace_back([&] {
      std::lock_guard hold(m);
      taken.fetch_add(1);
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let them go to sleep
  EXPECT_EQ(taken.load(), 0);
  m.unlock();
  for (auto& t : sleepers) t.join();
  EXPECT_EQ(taken.load(), 3);
  EXPECT_TRUE(m.try_lock());  // and the last one released it
  m.unlock();
}

}  // namespace
