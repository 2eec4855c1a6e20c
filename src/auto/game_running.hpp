#pragma once
// Whether a game client of the chosen installation runs, so that no add-on file is replaced
// while the game uses it.
#include "platform/platform.hpp"
#include "settings/app_config.hpp"

namespace corvane {

// True when a process named like a client ("wow*.exe", ASCII case ignored) runs from the folder
// of one of the games of `config` (switched on or not), the two places compared where they
// really are, links followed. A process whose image path cannot be read counts only by one of the
// six well-known client names, wherever it lives. Never fails: an unreadable process list is no
// client, and so is every process that cannot be asked.
bool is_game_running(ProcessList& processes, const AppConfig& config);

}  // namespace corvane
