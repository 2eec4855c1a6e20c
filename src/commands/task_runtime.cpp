#include "commands/task_runtime.hpp"

#include <thread>

namespace corvane {

void spawn_task(std::function<void()> task) {
  std::thread(std::move(task)).detach();
}

}  // namespace corvane
