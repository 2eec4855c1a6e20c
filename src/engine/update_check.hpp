#pragma once
// The update check: for every catalogue add-on that can go into the user's games, the installed
// and the newest version. Installs nothing; records versions found in the primary game's .toc
// files that the settings do not know yet, unless the settings name another folder by then.
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/addon_catalogue.hpp"
#include "engine/endpoints.hpp"

namespace corvane {

struct AddonStatus {
  std::string id;
  std::string name;
  std::string author;
  std::optional<std::string> current_version;  // nothing: not installed
  std::string latest_version;                  // empty when the lookup failed
  std::string download_url;                    // empty when the lookup failed
  std::string patch_notes;                     // "Error: …" when the lookup failed
  bool update_available = false;
  bool standalone = false;

  bool operator==(const AddonStatus&) const = default;
};

// Keys in declaration order; current_version null when absent.
void to_json(nlohmann::ordered_json& out, const AddonStatus& status);

struct CheckResult {
  std::vector<AddonStatus> statuses;          // catalogue order; skipped add-ons have none
  std::vector<AddonManifestEntry> catalogue;  // every entry, as fetched
  std::optional<std::string> addons_path;     // the AddOns folder the statuses were read from
};

// Fails only when the catalogue cannot be fetched, with the catalogue's message. The lookups run
// one after another.
std::expected<CheckResult, std::string> check_all_addons(const Endpoints& endpoints);

}  // namespace corvane
