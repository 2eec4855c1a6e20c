#pragma once
// The add-on part of an automatic pass: the data add-on and the installed add-ons brought up to
// date, one install at a time and never while a game client runs.
#include <expected>
#include <string>
#include <vector>

#include "auto/clock.hpp"
#include "commands/app_context.hpp"
#include "engine/update_check.hpp"
#include "settings/app_config.hpp"

namespace corvane {

// interrupted: a game client was found, the settings named another AddOns folder than the
// check's, or the program began to end, before an install.
enum class AddonPassEnd { completed, interrupted };

// The statuses the switches of `record` allow, in their order: those with a usable update, the
// data add-on ("cvdata") when auto_data is on, any other add-on that is installed already when
// auto_addons is on.
std::vector<const AddonStatus*> select_for_auto_update(const std::vector<AddonStatus>& statuses,
                                                       const AppConfig& record);

// Checks every add-on, installs the selected ones under the install lock (the folder and game
// tests before each), then records the pass in the settings: the installed items as the last
// update, and the check time when nothing failed and nothing stopped it. After a successful save
// the tray's tooltip is refreshed and, when something was installed, "auto-updated" goes to the
// page with the items as a JSON array. Fails with the check's, the last failed install's or the
// save's text.
std::expected<AddonPassEnd, std::string> auto_update_addons(AppContext& app, Clock& clock);

}  // namespace corvane
