#pragma once
// The catalogue of add-ons ("addons.json"): fetched anew for every check and every install.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.hpp"
#include "engine/endpoints.hpp"

namespace corvane {

// Field order is also the element order of the array form the catalogue may use.
struct AddonManifestEntry {
  std::string id;    // key in installed_versions
  std::string name;  // display name
  std::string author;
  std::string source;  // "github" or "netlify"; anything else fails that add-on's lookup
  std::optional<std::string> version_url;  // netlify: the version file
  std::optional<std::string> github_repo;  // github: "owner/repository"
  std::optional<std::string> zip_name;     // github: the release asset holding the archive
  std::string toc_folder;                  // the add-on's folder in a retail game's AddOns
  std::vector<std::string> sub_folders;    // stored, not used
  bool standalone = false;
  // Folders for WoW: Forever games; empty means not offered there. The first one holds the .toc.
  std::vector<std::string> forever;

  bool operator==(const AddonManifestEntry&) const = default;
};

json::Status read_value(const json::Value& value, AddonManifestEntry& out);

// "Failed to fetch addon list: …" when no answer arrives, "Invalid addon list: …" when its body
// cannot be read or is not a catalogue, whatever the status code.
std::expected<std::vector<AddonManifestEntry>, std::string> fetch_catalogue(
    const Endpoints& endpoints);

}  // namespace corvane
