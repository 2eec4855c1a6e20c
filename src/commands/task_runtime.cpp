#include "commands/task_runtime.hpp"

#include <atomic>
#include <thread>

namespace corvane {
namespace {

// An atomic rather than a mutex and a condition variable: it has nothing to destroy when the
// process exits while a task still runs.
std::atomic<std::size_t> running_tasks{0};

}  // namespace

void spawn_task(std::function<void()> task) {
  ++running_tasks;
  std::thread([task = std::move(task)]() mutable {
    task();
    task = nullptr;  // its captures go before the task counts as ended
    if (--running_tasks == 0) running_tasks.notify_all();
  }).detach();
}

void wait_for_tasks() {
  for (std::size_t running = running_tasks.load(); running != 0; running = running_tasks.load())
    running_tasks.wait(running);
}

}  // namespace corvane
