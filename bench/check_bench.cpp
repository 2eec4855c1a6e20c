// How long the update check takes per add-on against local HTTPS servers: one catalogue of 100
// add-ons, half answered by a fake GitHub API, half by version files, one game with .toc files.
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "engine/update_check.hpp"
#include "settings/config_file.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

using namespace corvane;

namespace {

constexpr int addon_count = 100;
constexpr int rounds = 5;

std::string catalogue_json(const testing::HttpsServer& files) {
  std::vector<std::string> entries;
  for (int i = 0; i < addon_count; ++i) {
    if (i % 2 == 0) {
      entries.push_back(fmt::format(
          R"({{"id":"a{0}","name":"Addon {0}","author":"Bench","source":"github","github_repo":"bench/a{0}",)"
          R"("zip_name":"a{0}.zip","toc_folder":"A{0}"}})",
          i));
    } else {
      entries.push_back(fmt::format(
          R"({{"id":"a{0}","name":"Addon {0}","author":"Bench","source":"netlify","version_url":"{1}",)"
          R"("toc_folder":"A{0}"}})",
          i, files.url(fmt::format("/versions/a{}.json", i))));
    }
  }
  return fmt::format("[{}]", fmt::join(entries, ","));
}

}  // namespace

int main() {
  testing::TempDir home;
  testing::TempDir games;
  ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  testing::use_test_ca();

  const auto addons = games / "_retail_" / "Interface" / "AddOns";
  testing::write_text(games / "_retail_" / ".flavor.info", "wow");
  for (int i = 0; i < addon_count; i += 3) {
    testing::write_text(addons / fmt::format("A{}", i) / fmt::format("A{}.toc", i),
                        "## Version: 1.0\n");
  }
  AppConfig config;
  config.addons_path = addons.string();
  if (!write_config(config_path(), config)) return 1;

  testing::HttpsServer files;
  testing::HttpsServer github;
  const std::string catalogue = catalogue_json(files);
  files.routes().Get("/addons.json", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(catalogue, "application/json");
  });
  files.routes().Get(R"(/versions/(\w+)\.json)", [](const httplib::Request& request,
                                                    httplib::Response& response) {
    response.set_content(
        fmt::format(
            R"({{"version":"1.1","download_url":"https://example.org/{}.zip","patch_notes":""}})",
            request.matches[1].str()),
        "application/json");
  });
  github.routes().Get(R"(/repos/bench/(\w+)/releases/latest)", [](const httplib::Request& request,
                                                                  httplib::Response& response) {
    const std::string id = request.matches[1];
    response.set_content(
        fmt::format(R"({{"tag_name":"v1.1","body":"notes","assets":[{{"name":"{0}.zip",)"
                    R"("browser_download_url":"https://example.org/{0}.zip"}}]}})",
                    id),
        "application/json");
  });

  Endpoints endpoints;
  endpoints.catalogue_url = files.url("/addons.json");
  endpoints.github_api = github.url();

  double best = 1e300;
  double total = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    auto result = check_all_addons(endpoints);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result || result->statuses.size() != addon_count) {
      fmt::print(stderr, "check failed: {}\n",
                 result ? "wrong number of statuses" : result.error());
      return 1;
    }
    best = std::min(best, seconds);
    total += seconds;
  }
  fmt::print(
      "check_all_addons over {} add-ons, {} rounds: {:.2f} ms per add-on (mean), {:.2f} ms "
      "(best)\n",
      addon_count, rounds, total / rounds / addon_count * 1000, best / addon_count * 1000);
  return 0;
}
