/*
 * Checks InstallLock. acquire gives a Guard in first-come order, and the Guard tests false once
 * the lock is closed. queued() counts the holder plus the waiters. close runs its callback once,
 * as soon as no turn is held, and does so synchronously if none is. A Series that has had a turn
 * keeps a closed lock busy until the Series ends.
 */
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

// Spins until queued() reaches count; the count includes the current holder, which is why callers
// pass i + 2: the main thread's guard plus waiters 0 to i.
void wait_until_queued(const InstallLock& lock, std::size_t count) {
  while (lock.queued() < count) std::this_thread::yield();
}

TEST(InstallLock, ServesWaitersInTheOrderTheyAskedAndOneAtATime) {
  InstallLock lock;
  std::mutex record_mutex;
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};

  // Held in an optional so the test can release the permit at a chosen moment with reset.
  std::optional<InstallLock::Guard> held(lock.acquire());
  std::vector<std::thread> waiters;
  constexpr int count = 6;
  for (int i = 0; i < count; ++i) {
    waiters.emplace_back([&, i] {
      InstallLock::Guard guard = lock.acquire();
      // Tracks the highest number of threads inside at once. compare_exchange_weak reloads seen on
      // failure, so the loop ends once the stored maximum is at least now.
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
  // Releasing starts the chain: each waiter's guard is released when its lambda returns, handing
  // the turn to the next in line.
  held.reset();
  for (std::thread& waiter : waiters) waiter.join();

  // Order 0 to 5 follows because each thread was already queued before the next one was created.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(most_inside.load(), 1);
  EXPECT_EQ(lock.queued(), 0u);
}

TEST(InstallLock, GuardReleasesOnceOnEveryWayOut) {
  InstallLock lock;
  {
    InstallLock::Guard first = lock.acquire();
    // After the move both guards are alive but queued() is still 1, and after the scope it is 0,
    // so only one release happens.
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

TEST(InstallLock, ClosedWithNoTurnHeldItIsIdleAtOnceAndGivesNoMoreTurns) {
  InstallLock lock;
  {
    InstallLock::Guard earlier = lock.acquire();
    ASSERT_TRUE(earlier);
  }
  int idle = 0;
  // With no turn held, close calls the callback before it returns.
  lock.close([&] { ++idle; });
  EXPECT_EQ(idle, 1) << "nothing runs, so the program may end on the spot";

  InstallLock::Guard later = lock.acquire();  // would wait for ever were it not refused
  EXPECT_FALSE(later);
  InstallLock::Series series(lock);
  EXPECT_FALSE(series.acquire());
  // Refused acquires do not call the idle callback again.
  EXPECT_EQ(idle, 1);
}

TEST(InstallLock, ClosedWhileATurnIsHeldItIsIdleOnlyOnceThatTurnEnds) {
  InstallLock lock;
  std::optional<InstallLock::Guard> held(lock.acquire());
  std::atomic<int> refused{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      // This acquire blocks in the queue until close wakes it with a refused guard.
      if (!lock.acquire()) ++refused;
    });
    wait_until_queued(lock, static_cast<std::size_t>(i) + 2);
  }

  std::atomic<int> idle{0};
  lock.close([&] { ++idle; });
  // The waiters leave empty-handed while the install that holds its turn goes on.
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(refused.load(), 2);
  EXPECT_EQ(idle.load(), 0);

  held.reset();
  // Releasing the last held turn runs the idle callback synchronously on this thread.
  EXPECT_EQ(idle.load(), 1);
}

// The automatic pass records its installs after the last of them: a lock closed between two of
// its turns, or during its last one, is idle only once the pass has ended.
TEST(InstallLock, ASeriesThatHadATurnKeepsAClosedLockBusyUntilItEnds) {
  // Covers both orders: closing while the series holds its turn and closing after that turn has
  // ended.
  for (const bool close_during_turn : {true, false}) {
    SCOPED_TRACE(close_during_turn ? "closed during its turn" : "closed between its turns");
    InstallLock lock;
    int idle = 0;
    {
      InstallLock::Series series(lock);
      {
        InstallLock::Guard turn = series.acquire();
        ASSERT_TRUE(turn);
        if (close_during_turn) lock.close([&] { ++idle; });
      }
      if (!close_during_turn) lock.close([&] { ++idle; });
      EXPECT_FALSE(series.acquire()) << "no install starts once the lock is closed";
      EXPECT_EQ(idle, 0) << "the pass has not recorded its install yet";
    }
    // Only the Series' destructor makes the closed lock idle.
    EXPECT_EQ(idle, 1);
  }
}

TEST(InstallLock, ASeriesWithoutATurnDoesNotHoldAClosedLock) {
  InstallLock lock;
  std::optional<InstallLock::Guard> held(lock.acquire());
  std::optional<InstallLock::Series> series(std::in_place, lock);
  // The pass blocks behind held until close refuses it, so this series never gets a turn.
  std::thread pass([&] { EXPECT_FALSE(series->acquire()); });
  // 2 counts held plus the pass waiting in the queue.
  wait_until_queued(lock, 2);
  int idle = 0;
  lock.close([&] { ++idle; });
  pass.join();
  held.reset();
  EXPECT_EQ(idle, 1) << "the pass installed nothing, so there is nothing of it to wait for";
  series.reset();
  // Destroying a series that never had a turn does not call the callback a second time.
  EXPECT_EQ(idle, 1);
}

}  // namespace
}  // namespace corvane
