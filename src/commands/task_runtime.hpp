#pragma once
// The asynchronous runtime of the commands: every task runs on its own detached thread, so a task
// that waits for the install lock or the network never holds up another.
#include <functional>

namespace corvane {

// Starts `task` at once; nothing waits for it and it runs to its end on its own.
void spawn_task(std::function<void()> task);

}  // namespace corvane
