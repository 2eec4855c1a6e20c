#include "engine/install_lock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvane {
namespace {

void wait_until_queued(const InstallLock& lock, std::size_t count) {
  while (lock.queued() < count) std::this_thread::yield();
}

TEST(InstallLock, ServesWaitersInTheOrderTheyAskedAndOneAtATime) {
  InstallLock lock;
  std::mutex record_mutex;
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};

  std::optional<InstallLock::Guard> held(lock.acquire());
  std::vector<std::thread> waiters;
  constexpr int count = 6;
  for (int i = 0; i < count; ++i) {
    waiters.emplace_back([&, i] {
      InstallLock::Guard guard = lock.acquire();
      const int now = ++inside;
      int seen = most_inside.load();
      while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
      }
      {
        std::lock_guard record(record_mutex);
        order.push_back(i);
      }
      --inside;
    });
    // The next waiter starts only once this one stands in the queue.
    wait_until_queued(lock, static_cast<std::size_t>(i) + 2);
  }
  {
    std::lock_guard record(record_mutex);
    EXPECT_TRUE(order.empty()) << "a waiter got in while the permit was held";
  }
  held.reset();
  for (std::thread& waiter : waiters) waiter.join();

  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(most_inside.load(), 1);
  EXPECT_EQ(lock.queued(), 0u);
}

TEST(InstallLock, GuardReleasesOnceOnEveryWayOut) {
  InstallLock lock;
  {
    InstallLock::Guard first = lock.acquire();
    InstallLock::Guard moved(std::move(first));
    EXPECT_EQ(lock.queued(), 1u);
  }
  EXPECT_EQ(lock.queued(), 0u);

  try {
    InstallLock::Guard guard = lock.acquire();
    throw std::runtime_error("install ended abnormally");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(lock.queued(), 0u);
  InstallLock::Guard again = lock.acquire();  // would never return if the permit had leaked
  EXPECT_EQ(lock.queued(), 1u);
}

}  // namespace
}  // namespace corvane
