#include "commands/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// The test host frees what its tasks use once wait_for_tasks returns: it must not return while a
// task runs, nor before a finished task has dropped what it captured.
TEST(TaskRuntime, WaitForTasksReturnsOnlyOnceEveryTaskHasEndedAndDroppedItsCaptures) {
  std::promise<void> first_release, second_release;
  auto first = first_release.get_future().share();
  auto second = second_release.get_future().share();
  auto captured = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = captured;
  spawn_task([first, captured] { first.wait(); });
  spawn_task([second, captured = std::move(captured)] { second.wait(); });

  std::atomic<bool> returned = false;
  std::thread waiter([&] {
    wait_for_tasks();
    returned = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(returned) << "returned while both tasks ran";
  first_release.set_value();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(returned) << "returned while one task ran";
  EXPECT_FALSE(watch.expired());
  second_release.set_value();
  waiter.join();
  EXPECT_TRUE(watch.expired()) << "a task's captures outlived the wait";
}

}  // namespace
}  // namespace corvane::testing
