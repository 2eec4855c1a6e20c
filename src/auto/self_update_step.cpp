#include "auto/self_update_step.hpp"

namespace corvane {

void auto_self_update(AppContext& app, const AppConfig& cycle_record) {
  if (!cycle_record.auto_self) return;
  // Nothing is asked while the window is open; closing it wakes the loop for another try.
  if (app.platform.shell.main_window_exists()) {
    app.auto_state.self_update_pending.store(true);
    return;
  }
  app.auto_state.self_update_pending.store(false);
  if (!app.make_updater) return;
  auto updater = app.make_updater();
  if (!updater) return;
  auto offer = (*updater)->check();
  if (!offer || !*offer) return;
  // A successful install ends the program inside this call; a failure is dropped.
  (void)(*updater)->download_and_install(**offer, DownloadProgress{});
}

}  // namespace corvane
