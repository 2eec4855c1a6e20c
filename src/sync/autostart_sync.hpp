#pragma once
// The start-with-login entry and the tray follow the three automatic-update switches.
#include "platform/platform.hpp"
#include "settings/app_config.hpp"

namespace corvane {

// While any switch is on the login entry holds the running program's text (written only when it
// differs); otherwise it is removed. The tray is brought in line in every case. Never fails.
void sync_autostart(Platform& platform, const AppConfig& config);

}  // namespace corvane
