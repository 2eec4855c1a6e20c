#pragma once
// The asynchronous runtime of the commands: every task runs on its own detached thread, so a task
// that waits for the install lock or the network never holds up another.
#include <functional>

namespace corvane {

// Starts `task` at once; nothing waits for it and it runs to its end on its own.
void spawn_task(std::function<void()> task);

// Returns once every task started so far has ended and dropped what it captured, so that a
// process that frees its context at its end frees nothing a task still uses.
void wait_for_tasks();

}  // namespace corvane
