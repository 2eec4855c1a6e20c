#pragma once
// The servers the engine talks to. The program uses the build's settings; tests and tools pass
// their own local servers.
#include <string>

#include "base/build_settings.hpp"

namespace corvane {

struct Endpoints {
  std::string catalogue_url = build_settings::catalogue_url;  // full URL of addons.json
  std::string github_api = build_settings::github_api;    // scheme, host and port of the GitHub API
  std::string stats_url = build_settings::stats_url;      // full URL of the download report
  std::string stats_key = build_settings::stats_key;      // publishable key; never logged or shown
  std::string updater_url = build_settings::updater_url;  // the release manifest
};

}  // namespace corvane
