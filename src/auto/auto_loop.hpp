#pragma once
// The background task: wakes after 90 and then every 300 seconds, or when signalled, and runs
// one automatic pass each time.
#include "auto/clock.hpp"
#include "commands/app_context.hpp"

namespace corvane {

// Never returns. Started once by the setup step, on a task of its own.
[[noreturn]] void auto_loop(AppContext& app, Clock& clock);

}  // namespace corvane
