/*
 * Unit tests for WakeSignal and AutoState: however often it is raised, a signal holds at most one
 * pending wake-up, and it wakes a waiter blocked on another thread. A fresh AutoState has a zero
 * not_before, both flags clear and no pending wake-up.
 */
#include "commands/auto_state.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

TEST(WakeSignal, KeepsAtMostOnePendingWakeUp) {
  WakeSignal signal;
  EXPECT_FALSE(signal.wait_for(std::chrono::milliseconds(0)));
  signal.signal();
  signal.signal();
  EXPECT_TRUE(signal.wait_for(std::chrono::milliseconds(0)));
  EXPECT_FALSE(signal.wait_for(std::chrono::milliseconds(0)));
}

TEST(WakeSignal, WakesAWaiterOnAnotherThread) {
  WakeSignal signal;
  std::thread waiter([&] { signal.wait(); });
  signal.signal();
  waiter.join();
  // The waiter used up the one wake-up, so none is left for a zero-length wait.
  EXPECT_FALSE(signal.wait_for(std::chrono::milliseconds(0)));
}

TEST(AutoState, StartsEmpty) {
  AutoState state;
  EXPECT_EQ(state.not_before.load(), 0);
  EXPECT_FALSE(state.check_now.load());
  EXPECT_FALSE(state.self_update_pending.load());
  EXPECT_FALSE(state.notify.wait_for(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace corvane
