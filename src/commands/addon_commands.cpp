#include "commands/addon_commands.hpp"

#include <algorithm>

#include "base/http_client.hpp"
#include "engine/addon_catalogue.hpp"
#include "engine/install.hpp"
#include "engine/update_check.hpp"
#include "settings/config_file.hpp"

namespace corvane {

std::expected<void, std::string> perform_update(AppContext& app, const std::string& addon_id,
                                                const std::string& download_url,
                                                const std::string& version) {
  if (!read_config().addons_path) return std::unexpected("No AddOns path configured");

  // The catalogue, the download and its report share one HTTP client and its parsed trust store.
  const http::ClientHold client;
  auto catalogue = fetch_catalogue(app.endpoints);
  if (!catalogue) return std::unexpected(catalogue.error());
  // The first entry with the id decides; an unlisted id installs with no WoW: Forever folders.
  std::vector<std::string> forever;
  auto entry = std::find_if(catalogue->begin(), catalogue->end(),
                            [&](const AddonManifestEntry& e) { return e.id == addon_id; });
  if (entry != catalogue->end()) forever = std::move(entry->forever);

  InstallLock::Guard turn = app.install_lock.acquire();
  // The program is ending: the window that asked has gone, and no install starts any more.
  if (!turn) return std::unexpected("Corvane Updater is closing");
  return install_addon(app.endpoints, addon_id, forever, download_url, version);
}

std::expected<std::vector<AddonStatus>, std::string> check_for_updates(AppContext& app) {
  auto checked = check_all_addons(app.endpoints);
  if (!checked) return std::unexpected(checked.error());
  return std::move(checked->statuses);
}

}  // namespace corvane
