#pragma once
// The release manifest that the update endpoint serves, read strictly, and the download it
// names for this program.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "updater/semantic_version.hpp"

namespace corvane {

struct PlatformEntry {
  std::optional<std::string> url;
  std::optional<std::string> signature;  // Base64 of the minisign signature file
};

struct ReleaseManifest {
  std::string version_text;
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as given; known to be RFC 3339
  std::optional<std::unordered_map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// The body of a successful answer. A body that is not such a JSON object fails with the HTTP
// layer's "error decoding response body"; a `version` that is not a semantic version or a
// `pub_date` that is not RFC 3339 fails naming the value.
std::expected<ReleaseManifest, std::string> read_release_manifest(std::string_view body);

struct ReleaseDownload {
  std::string url;
  std::string signature;
};

// With `platforms`, the first of `keys` whose entry has both a URL and a signature; without it,
// the top-level `url` and `signature`.
std::expected<ReleaseDownload, std::string> pick_download(const ReleaseManifest& manifest,
                                                          const std::vector<std::string>& keys);

}  // namespace corvane
