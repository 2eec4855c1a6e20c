#include "auto/auto_update_addons.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "auto/game_running.hpp"
#include "auto/schedule.hpp"
#include "engine/install.hpp"
#include "games/game_detection.hpp"
#include "settings/config_file.hpp"
#include "sync/tray_sync.hpp"

namespace corvane {
namespace {

constexpr std::string_view data_addon = "cvdata";

bool has_usable_update(const AddonStatus& status) {
  // A failed version query is marked in its notes and is no update.
  return status.update_available && !status.download_url.empty() &&
         !status.patch_notes.starts_with("Error:");
}

std::vector<std::string> forever_folders(const std::vector<AddonManifestEntry>& catalogue,
                                         const std::string& id) {
  for (const AddonManifestEntry& entry : catalogue) {
    if (entry.id == id) return entry.forever;
  }
  return {};
}

std::string items_json(const std::vector<std::string>& items) {
  return nlohmann::json(items).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::vector<const AddonStatus*> select_for_auto_update(const std::vector<AddonStatus>& statuses,
                                                       const AppConfig& record) {
  std::vector<const AddonStatus*> selected;
  for (const AddonStatus& status : statuses) {
    if (!has_usable_update(status)) continue;
    // Only the data add-on is ever installed for the first time without the user.
    const bool wanted = status.id == data_addon
                            ? record.auto_data
                            : record.auto_addons && status.current_version.has_value();
    if (wanted) selected.push_back(&status);
  }
  return selected;
}

std::expected<AddonPassEnd, std::string> auto_update_addons(AppContext& app, Clock& clock) {
  auto checked = check_all_addons(app.endpoints);
  if (!checked) return std::unexpected(checked.error());

  std::vector<std::string> items;
  std::optional<std::string> last_error;
  bool interrupted = false;
  // Held to the end of the pass: a program that ends meanwhile waits for its record.
  InstallLock::Series turns(app.install_lock);
  for (const AddonStatus* status : select_for_auto_update(checked->statuses, read_config())) {
    const std::vector<std::string> forever = forever_folders(checked->catalogue, status->id);
    const InstallLock::Guard turn = turns.acquire();
    // The program is ending: what was installed is recorded, nothing more is.
    if (!turn) {
      interrupted = true;
      break;
    }
    // Asked anew before every install: the game may have been started since the last one, and
    // the selection holds only for the folder it was checked in. The install uses this record.
    const AppConfig record = read_config();
    if (!same_addons_folder(record.addons_path, checked->addons_path) ||
        is_game_running(app.platform.processes, record)) {
      interrupted = true;
      break;
    }
    auto installed = install_addon(app.endpoints, record, status->id, forever, status->download_url,
                                   status->latest_version);
    if (installed) {
      items.push_back(fmt::format("{} {}", status->name, status->latest_version));
    } else {
      last_error = installed.error();
    }
  }

  // Under the settings lock, so that a change a page command writes meanwhile survives.
  const std::int64_t now = signed_secs(clock.now_secs());
  auto saved = update_config([&](AppConfig& record) {
    if (!items.empty()) record.auto_last_update = AutoUpdate{.at = now, .items = items};
    if (!last_error && !interrupted) record.auto_last_check = now;
    return true;
  });
  if (!saved) return std::unexpected(saved.error());
  update_tray(app.platform.tray, *saved);
  if (!items.empty()) app.platform.shell.emit_event("auto-updated", items_json(items));

  if (last_error) return std::unexpected(*last_error);
  return interrupted ? AddonPassEnd::interrupted : AddonPassEnd::completed;
}

}  // namespace corvane
