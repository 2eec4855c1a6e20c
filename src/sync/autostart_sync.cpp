/*
 * Rewrites the login entry only when its current text differs from the wanted one, removes it when
 * every switch is off, then syncs the tray.
 */
#include "sync/autostart_sync.hpp"

#include "sync/tray_sync.hpp"

namespace corvane {

void sync_autostart(Platform& platform, const AppConfig& config) {
  LoginItem& item = platform.login_item;
  if (config.auto_data || config.auto_addons || config.auto_self) {
    if (auto wanted = item.wanted_text(); wanted && item.current_text() != wanted)
      item.write(*wanted);
  } else {
    item.remove();
  }
  update_tray(platform.tray, config);
}

}  // namespace corvane
