#include "auto/auto_cycle.hpp"

#include "auto/auto_update_addons.hpp"
#include "auto/game_running.hpp"
#include "auto/schedule.hpp"
#include "auto/self_update_step.hpp"
#include "base/http_client.hpp"
#include "settings/config_file.hpp"

namespace corvane {
namespace {

constexpr std::int64_t back_off_secs = 1800;

}  // namespace

AutoState& auto_state(AppContext& app) {
  return app.auto_state;
}

std::expected<void, std::string> save_last_check(std::int64_t checked_at) {
  auto saved = update_config([&](AppConfig& record) {
    record.auto_last_check = checked_at;
    return true;
  });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

void auto_cycle(AppContext& app, Clock& clock, bool forced) {
  // The cycle's record serves every gate and the self-update step.
  const AppConfig record = read_config();
  if (!record.auto_data && !record.auto_addons && !record.auto_self) return;
  if (!record.addons_path) return;
  const std::int64_t now = signed_secs(clock.now_secs());
  AutoState& state = auto_state(app);
  const bool self_update_due = record.auto_self && !app.platform.shell.main_window_exists() &&
                               state.self_update_pending.load();

  bool due = true;
  if (!forced) {
    if (record.auto_last_check) {
      due = *record.auto_last_check < latest_slot(now);
      if (!due && !self_update_due) return;
    }
    if (now < state.not_before.load()) return;
  }
  if (is_game_running(app.platform.processes, record)) return;

  // One HTTP client (its parsed trust store) for the check, the installs and the program's own
  // update.
  const http::ClientHold client;
  if (due) {
    if (record.auto_data || record.auto_addons) {
      auto pass = auto_update_addons(app, clock);
      if (!pass) {
        // From the start of this pass, not its end; the error itself is dropped.
        state.not_before.store(now + back_off_secs);
        return;
      }
      if (*pass == AddonPassEnd::interrupted) return;
    } else {
      (void)save_last_check(signed_secs(clock.now_secs()));
    }
  }
  auto_self_update(app, record);
}

}  // namespace corvane
