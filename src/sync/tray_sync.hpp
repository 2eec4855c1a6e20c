#pragma once
// The tray icon follows the three automatic-update switches.
#include <string>

#include "platform/platform.hpp"
#include "settings/app_config.hpp"

namespace corvane {

// "Corvane Updater", and on a second line the items of the last automatic update, if any.
std::string tray_tooltip(const AppConfig& config);

// Shown with a fresh tooltip while any switch is on, removed otherwise.
void update_tray(Tray& tray, const AppConfig& config);

}  // namespace corvane
