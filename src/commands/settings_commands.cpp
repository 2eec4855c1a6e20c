/*
 * Serves the page's settings commands. set_auto writes one automatic-update switch through
 * update_config, then aligns the login entry with the saved record and, for a switch turned on,
 * wakes the background task; the other functions only read the stored settings.
 */
#include "commands/settings_commands.hpp"

#include "settings/config_file.hpp"
#include "sync/autostart_sync.hpp"

namespace corvane {

AutoInfo auto_info_of(const AppConfig& config) {
  return AutoInfo{config.auto_data, config.auto_addons, config.auto_self, config.auto_last_check,
                  config.auto_last_update};
}

std::expected<AutoInfo, std::string> set_auto(AppContext& app, const std::string& kind,
                                              bool enabled) {
  // A member pointer picks the field once, so the single update lambda below writes whichever
  // switch "data", "addons" or "self" named; any other kind returns before anything is saved.
  bool AppConfig::*selected = nullptr;
  if (kind == "data")
    selected = &AppConfig::auto_data;
  else if (kind == "addons")
    selected = &AppConfig::auto_addons;
  else if (kind == "self")
    selected = &AppConfig::auto_self;
  else
    return std::unexpected(std::string("Unknown setting"));

  auto saved = update_config([&](AppConfig& config) {
    config.*selected = enabled;
    return true;
  });
  if (!saved) return std::unexpected(saved.error());

  sync_autostart(app.platform, *saved);
  // Only a switch turned on raises check_now and signals notify; turning one off wakes nothing.
  if (enabled) {
    app.auto_state.check_now.exchange(true);
    app.auto_state.notify.signal();
  }
  return auto_info_of(*saved);
}

AutoInfo auto_info() {
  return auto_info_of(read_config());
}

AppConfig load_config() {
  return read_config();
}

}  // namespace corvane
