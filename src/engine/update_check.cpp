#include "engine/update_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/http_client.hpp"
#include "engine/latest_version.hpp"
#include "engine/toc_version.hpp"
#include "games/game_detection.hpp"
#include "games/game_list.hpp"
#include "settings/config_file.hpp"

namespace corvane {
namespace {

using Versions = std::unordered_map<std::string, std::string>;
using VersionList = std::vector<std::optional<std::string>>;

// What one check learns from the primary game's files beyond what the settings record.
struct CheckState {
  Versions known;  // the settings' installed_versions plus what this check recorded
  std::vector<std::pair<std::string, std::string>> recorded;
};

const std::string& toc_folder_for(const AddonManifestEntry& entry, const GameEntry& game) {
  if (!entry.forever.empty() && is_forever_family(game.kind)) return entry.forever.front();
  return entry.toc_folder;
}

// The primary game's version comes from the settings first, its files only when they know
// nothing of the add-on; every other game's version comes from its files.
std::optional<std::string> installed_version(const AddonManifestEntry& entry, const GameEntry& game,
                                             CheckState& state) {
  if (game.primary) {
    if (auto known = state.known.find(entry.id); known != state.known.end()) return known->second;
  }
  std::optional<std::string> found =
      read_toc_version(game.addons, toc_folder_for(entry, game), game.kind);
  if (game.primary && found) {
    state.known.emplace(entry.id, *found);
    state.recorded.emplace_back(entry.id, *found);
  }
  return found;
}

std::optional<std::string> first_present(const VersionList& versions) {
  for (const auto& version : versions) {
    if (version) return version;
  }
  return std::nullopt;
}

AddonStatus status_of(const AddonManifestEntry& entry, const VersionList& versions,
                      std::expected<LatestInfo, std::string> latest) {
  AddonStatus status;
  status.id = entry.id;
  status.name = entry.name;
  status.author = entry.author;
  status.standalone = entry.standalone;
  if (!latest) {
    status.current_version = first_present(versions);
    status.patch_notes = fmt::format("Error: {}", latest.error());
    return status;
  }
  VersionList mismatching;
  std::copy_if(versions.begin(), versions.end(), std::back_inserter(mismatching),
               [&](const auto& version) { return version != latest->version; });
  status.update_available = !mismatching.empty();
  status.current_version =
      mismatching.empty() ? std::optional(latest->version) : first_present(mismatching);
  status.latest_version = std::move(latest->version);
  status.download_url = std::move(latest->download_url);
  status.patch_notes = std::move(latest->patch_notes);
  return status;
}

// Re-reads the settings so that changes made meanwhile survive, and adds only what they lack.
// The versions belong to the folder they were read from: a folder chosen meanwhile gets none.
void record_versions(const std::vector<std::pair<std::string, std::string>>& recorded,
                     const std::optional<std::string>& read_from) {
  // Entries that another operation wrote meanwhile win over what this check found.
  (void)update_config([&](AppConfig& fresh) {
    if (!same_addons_folder(fresh.addons_path, read_from)) return false;
    for (const auto& [id, version] : recorded) fresh.installed_versions.emplace(id, version);
    return true;
  });
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const AddonStatus& status) {
  out = nlohmann::ordered_json::object();
  out["id"] = status.id;
  out["name"] = status.name;
  out["author"] = status.author;
  out["current_version"] =
      status.current_version ? nlohmann::ordered_json(*status.current_version) : nullptr;
  out["latest_version"] = status.latest_version;
  out["download_url"] = status.download_url;
  out["patch_notes"] = status.patch_notes;
  out["update_available"] = status.update_available;
  out["standalone"] = status.standalone;
}

std::expected<CheckResult, std::string> check_all_addons(const Endpoints& endpoints) {
  // The catalogue and every version lookup share one HTTP client and its parsed trust store.
  const http::ClientHold client;
  const AppConfig config = read_config();
  const std::vector<GameEntry> games = list_game_entries(config);
  auto catalogue = fetch_catalogue(endpoints);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));

  CheckResult result{{}, std::move(*catalogue), config.addons_path};
  CheckState state{config.installed_versions, {}};
  for (const AddonManifestEntry& entry : result.catalogue) {
    const std::vector<InstallTarget> targets = addon_target_folders(games, entry.forever);
    if (targets.empty() && !games.empty()) continue;  // made for none of the user's games
    VersionList versions;
    for (const InstallTarget& target : targets)
      versions.push_back(installed_version(entry, *target.game, state));
    result.statuses.push_back(status_of(entry, versions, fetch_latest_version(entry, endpoints)));
  }
  if (!state.recorded.empty()) record_versions(state.recorded, result.addons_path);
  return result;
}

}  // namespace corvane
