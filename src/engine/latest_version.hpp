#pragma once
// The newest published version of one add-on: the latest GitHub release of its repository, or the
// version file that its catalogue entry names.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.hpp"
#include "engine/addon_catalogue.hpp"
#include "engine/endpoints.hpp"

namespace corvane {

struct LatestInfo {
  std::string id;
  std::string version;
  std::string download_url;  // the add-on's zip archive
  std::string patch_notes;   // Markdown as the source gives it; may be empty

  bool operator==(const LatestInfo&) const = default;
};

// The parts of GitHub's latest-release answer that are read; every other key is skipped.
struct GitHubAsset {
  std::string name;
  std::string browser_download_url;
};

struct GitHubRelease {
  std::string tag_name;
  std::optional<std::string> body;
  std::vector<GitHubAsset> assets;
};

// The version file of a "netlify" add-on.
struct NetlifyVersionInfo {
  std::string version;
  std::string download_url;
  std::string patch_notes;
};

json::Status read_value(const json::Value& value, GitHubAsset& out);
json::Status read_value(const json::Value& value, GitHubRelease& out);
json::Status read_value(const json::Value& value, NetlifyVersionInfo& out);

// Makes at most one request. The GitHub request goes to endpoints.github_api.
std::expected<LatestInfo, std::string> fetch_latest_version(const AddonManifestEntry& entry,
                                                            const Endpoints& endpoints);

}  // namespace corvane
