#include "engine/install.hpp"

#include <fmt/format.h>

#include "base/file_system.hpp"
#include "base/http_client.hpp"
#include "engine/download_report.hpp"
#include "games/game_detection.hpp"
#include "games/game_list.hpp"
#include "settings/config_file.hpp"
#include "zip/extract_zip.hpp"

namespace corvane {
namespace {

std::expected<std::string, std::string> download_archive(const std::string& url) {
  // The archive is held whole and unpacked from memory, hence the package ceiling.
  auto response = http::send(http::Request{.method = "GET",
                                           .url = url,
                                           .headers = {{"User-Agent", "Corvane-Updater"}},
                                           .body = {},
                                           .body_limit = http::package_body_limit,
                                           .kind = http::RequestKind::package});
  if (!response) {
    // A refused download is named by its status even when its (unused) body broke off.
    const int status = response.error().status;
    if (response.error().step == http::FailedStep::body && (status < 200 || status > 299)) {
      return std::unexpected(fmt::format("Download failed: {}", http::status_text(status)));
    }
    if (response.error().step == http::FailedStep::body) {
      return std::unexpected(fmt::format("Failed to read download: {}", response.error().text));
    }
    return std::unexpected(fmt::format("Download failed: {}", response.error().text));
  }
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(fmt::format("Download failed: {}", http::status_text(response->status)));
  }
  return std::move(response->body);
}

// The fallback entry has no game name worth showing, so its folder stands for it.
std::string label_of(const GameEntry& game) {
  return game.key.empty() ? path_text(game.addons) : game.name;
}

struct FailedTarget {
  std::string label;
  std::string error;
};

}  // namespace

std::expected<void, std::string> install_addon(const Endpoints& endpoints, const std::string& id,
                                               const std::vector<std::string>& forever,
                                               const std::string& download_url,
                                               const std::string& version) {
  return install_addon(endpoints, read_config(), id, forever, download_url, version);
}

std::expected<void, std::string> install_addon(const Endpoints& endpoints, const AppConfig& start,
                                               const std::string& id,
                                               const std::vector<std::string>& forever,
                                               const std::string& download_url,
                                               const std::string& version) {
  if (!start.addons_path) return std::unexpected("No AddOns path configured");
  const std::vector<GameEntry> games = list_game_entries(start);
  const std::vector<InstallTarget> targets = addon_target_folders(games, forever);
  if (targets.empty()) return std::unexpected("This addon doesn't run in your games.");

  auto archive = download_archive(download_url);
  if (!archive) return std::unexpected(archive.error());

  bool primary_unpacked = false;
  std::vector<FailedTarget> failed;
  for (const InstallTarget& target : targets) {
    if (auto unpacked = extract_zip(*archive, target.game->addons.string(), target.folders);
        unpacked) {
      primary_unpacked = primary_unpacked || target.game->primary;
    } else {
      failed.push_back({label_of(*target.game), unpacked.error()});
    }
  }

  report_download(endpoints);

  // Re-read right before the write so that changes made meanwhile by others survive; the record
  // is written even when nothing in it changed. A folder chosen meanwhile does not hold the files,
  // so its record gets no version.
  auto written = update_config([&](AppConfig& fresh) {
    if (primary_unpacked && same_addons_folder(fresh.addons_path, start.addons_path))
      fresh.installed_versions[id] = version;
    return true;
  });
  if (!written) return std::unexpected(written.error());

  if (failed.empty()) return {};
  std::string labels;
  for (const FailedTarget& target : failed) {
    if (!labels.empty()) labels += ", ";
    labels += target.label;
  }
  return std::unexpected(fmt::format("Couldn't update {} ({})", labels, failed.front().error));
}

}  // namespace corvane
