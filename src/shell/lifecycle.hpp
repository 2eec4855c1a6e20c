#pragma once
// When the program shows its window at start, when it may end and what wakes the background task
// when a window goes: the rules of the event loop, apart from the loop itself.
#include <functional>
#include <optional>

#include "commands/app_context.hpp"

namespace corvane {

struct RunEvent {
  enum class Kind { ready, exit_requested, exit };
  Kind kind = Kind::ready;
  // exit_requested only: the status the request carries (the tray's "Quit" asks for 0); none
  // when the last window has been closed.
  std::optional<int> exit_status;
  // exit_requested only: keeps the event loop running.
  std::function<void()> prevent_exit;
};

struct WindowEvent {
  enum class Kind { close_requested, destroyed };
  Kind kind = Kind::destroyed;
};

// What the setup step needs beyond the application: ending the process at once (no clean-up,
// no further run event) and starting the background task detached.
struct SetupHooks {
  std::function<void(int status)> end_process;
  std::function<void()> start_background_task;
};

// Reads the settings, brings the login entry and the tray in line, then shows the window (with
// the leave this launch brought from its desktop), or ends with 0 ("--background" with every
// switch off), or waits in the tray; then starts the background task. Never fails.
void setup_app(AppContext& app, bool background, const WindowActivation& launch,
               const SetupHooks& hooks);

// An exit request without a status is refused while any switch is on, read from the file each
// time; one with a status always goes through; every other event is ignored.
void on_run_event(const RunEvent& event);

// A window destroyed while a self-update waits for it wakes the background task once.
void on_window_event(AppContext& app, const WindowEvent& event);

}  // namespace corvane
