#pragma once
// Installs one add-on: one download, unpacked into every game it goes to, the download reported,
// the version recorded for the chosen game.
#include <expected>
#include <string>
#include <vector>

#include "engine/endpoints.hpp"
#include "settings/app_config.hpp"

namespace corvane {

// The caller holds the InstallLock for the whole call. `forever` is the add-on's list of folders
// for WoW: Forever games (empty when it has none); `version` is recorded exactly as given, and
// only while the settings still name the AddOns folder the install began with.
std::expected<void, std::string> install_addon(const Endpoints& endpoints, const std::string& id,
                                               const std::vector<std::string>& forever,
                                               const std::string& download_url,
                                               const std::string& version);

// The same with the settings the caller has just read, so that what it decided from them and
// what the install does rest on one record.
std::expected<void, std::string> install_addon(const Endpoints& endpoints, const AppConfig& start,
                                               const std::string& id,
                                               const std::vector<std::string>& forever,
                                               const std::string& download_url,
                                               const std::string& version);

}  // namespace corvane
