#pragma once
// The last step of an automatic pass: the program's own update, unless the window is open.
#include "commands/app_context.hpp"
#include "settings/app_config.hpp"

namespace corvane {

// Does nothing while `auto_self` of the pass's record is off. With the window open it only marks
// the update as pending; otherwise it checks, downloads, verifies and installs, dropping every
// error. A successful install ends the program.
void auto_self_update(AppContext& app, const AppConfig& cycle_record);

}  // namespace corvane
