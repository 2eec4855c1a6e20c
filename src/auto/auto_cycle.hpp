#pragma once
// One automatic pass: the switches, the schedule, the back-off and the game test, then the
// add-on pass and the program's own update.
#include <cstdint>
#include <expected>
#include <string>

#include "auto/clock.hpp"
#include "commands/app_context.hpp"
#include "commands/auto_state.hpp"

namespace corvane {

// The application's shared automatic-update state.
AutoState& auto_state(AppContext& app);

// Records `checked_at` as the last check, in the settings as they are now; the write's error
// otherwise.
std::expected<void, std::string> save_last_check(std::int64_t checked_at);

// Runs to its end and reports nothing. Does nothing while every switch is off or no AddOns
// folder is chosen. Unless `forced`, it runs only when a slot has passed since the last check
// (or the program's update waits for the window to close) and no back-off holds; forced or not,
// never while a game client runs. A failed add-on pass holds back every pass that is not forced
// for 1800 seconds from its start.
void auto_cycle(AppContext& app, Clock& clock, bool forced);

}  // namespace corvane
