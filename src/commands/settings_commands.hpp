#pragma once
// The page's commands for the stored settings and the three automatic-update switches.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "commands/app_context.hpp"
#include "settings/app_config.hpp"

namespace corvane {

// The automatic-update state as the page sees it.
struct AutoInfo {
  bool data = false;
  bool addons = false;
  bool self_update = false;
  std::optional<std::int64_t> last_check;
  std::optional<AutoUpdate> last_update;

  bool operator==(const AutoInfo&) const = default;
};

AutoInfo auto_info_of(const AppConfig& config);

// Switches "data", "addons" or "self", saves, brings the login entry and the tray in line, and
// wakes the background task for a switch turned on.
std::expected<AutoInfo, std::string> set_auto(AppContext& app, const std::string& kind,
                                              bool enabled);
AutoInfo auto_info();
AppConfig load_config();

}  // namespace corvane
