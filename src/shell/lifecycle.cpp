/*
 * Applies the start-up, exit and window-close rules of the event loop, each driven by whether any
 * of the three automatic-update switches is on in the settings.
 */
#include "shell/lifecycle.hpp"

#include "settings/config_file.hpp"
#include "sync/autostart_sync.hpp"

namespace corvane {
namespace {

bool any_switch_on(const AppConfig& config) {
  return config.auto_data || config.auto_addons || config.auto_self;
}

}  // namespace

void setup_app(AppContext& app, bool background, const WindowActivation& launch,
               const SetupHooks& hooks) {
  const AppConfig config = read_config();
  sync_autostart(app.platform, config);
  if (!background) {
    app.platform.shell.show_main_window(launch);
  } else if (!any_switch_on(config)) {
    hooks.end_process(0);
    return;
  }
  hooks.start_background_task();
}

void on_run_event(const RunEvent& event) {
  // Only a status-less request, the last window closing, is considered; an exit carrying a status
  // always proceeds.
  if (event.kind != RunEvent::Kind::exit_requested || event.exit_status) return;
  // No copy in memory: the switches may have changed in the settings screen a moment ago.
  if (any_switch_on(read_config())) event.prevent_exit();
}

void on_window_event(AppContext& app, const WindowEvent& event) {
  if (event.kind == WindowEvent::Kind::destroyed && app.auto_state.self_update_pending.load())
    app.auto_state.notify.signal();
}

}  // namespace corvane
