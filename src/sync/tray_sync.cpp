/*
 * Builds the tray tooltip from the last automatic update's items and shows, refreshes or hides the
 * tray icon according to the switches.
 */
#include "sync/tray_sync.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace corvane {

std::string tray_tooltip(const AppConfig& config) {
  if (config.auto_last_update && !config.auto_last_update->items.empty())
    return fmt::format("Corvane Updater\nLast updated: {}",
                       fmt::join(config.auto_last_update->items, ", "));
  return "Corvane Updater";
}

void update_tray(Tray& tray, const AppConfig& config) {
  const bool on = config.auto_data || config.auto_addons || config.auto_self;
  const bool shown = tray.shown();
  // On and shown refreshes the tooltip, on alone shows, shown alone hides, and neither changes
  // nothing.
  if (on && shown) {
    tray.set_tooltip(tray_tooltip(config));
  } else if (on) {
    tray.show(tray_tooltip(config));
  } else if (shown) {
    tray.hide();
  }
}

}  // namespace corvane
