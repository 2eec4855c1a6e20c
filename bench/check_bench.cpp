// How long the update check takes per add-on against local HTTPS servers: one catalogue of 100
// add-ons, half answered by a fake GitHub API, half by version files, one game with .toc files.
// Absolute times vary several-fold between runs on a shared machine, so each round also measures
// the floor on the same servers: the check's requests, each sent alone on a fresh TLS connection
// with nothing else done, and the check's time is given as a multiple of it.
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/update_check.hpp"
#include "settings/config_file.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

using namespace corvane;

namespace {

constexpr int addon_count = 100;
constexpr int rounds = 10;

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

// The URLs that reached the servers, in order.
class RequestLog {
 public:
  void add(const testing::HttpsServer& server, const httplib::Request& request) {
    const std::lock_guard lock(mutex_);
    urls_.push_back(server.url(request.target));
  }
  std::vector<std::string> take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(urls_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> urls_;
};

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

// One GET on a connection of its own: a fresh libcurl handle trusting only the test CA, which
// shares nothing with the one before (no connection, no TLS session).
bool fresh_get(const std::string& url) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return false;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CAINFO, testing::test_ca().ca_file.c_str());
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  long status = 0;
  const bool sent = curl_easy_perform(easy) == CURLE_OK &&
                    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
  curl_easy_cleanup(easy);
  return sent && status == 200;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
  RequestLog log;
  for (testing::HttpsServer* server : {&files, &github}) {
    server->routes().set_pre_routing_handler(
        [&log, server](const httplib::Request& request, httplib::Response&) {
          log.add(*server, request);
          return httplib::Server::HandlerResponse::Unhandled;
        });
  }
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

  // Each round: the check, then the floor over the very requests the check made.
  std::vector<double> check_times;
  std::vector<double> floor_times;
  std::size_t request_count = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    auto result = check_all_addons(endpoints);
    check_times.push_back(seconds_since(start));
    if (!result || result->statuses.size() != addon_count) {
      fmt::print(stderr, "check failed: {}\n",
                 result ? "wrong number of statuses" : result.error());
      return 1;
    }
    const std::vector<std::string> requested = log.take();
    request_count = requested.size();
    start = std::chrono::steady_clock::now();
    for (const std::string& url : requested) {
      if (!fresh_get(url)) {
        fmt::print(stderr, "floor request failed: {}\n", url);
        return 1;
      }
    }
    floor_times.push_back(seconds_since(start));
    (void)log.take();
  }

  const auto mean = [](const std::vector<double>& times) {
    double total = 0;
    for (const double time : times) total += time;
    return total / times.size();
  };
  const auto best = [](const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
  };
  const double per_addon = 1000.0 / addon_count;
  fmt::print(
      "check_all_addons over {} add-ons, {} rounds: {:.2f} ms per add-on (mean), {:.2f} ms "
      "(best)\n",
      addon_count, rounds, mean(check_times) * per_addon, best(check_times) * per_addon);
  fmt::print(
      "floor, its {} requests each on a fresh TLS connection: {:.2f} ms per add-on (mean), {:.2f} "
      "ms (best)\n",
      request_count, mean(floor_times) * per_addon, best(floor_times) * per_addon);
  // A round's check and floor run back to back, so their ratio shares the machine's load.
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round)
    ratios.push_back(check_times[round] / floor_times[round]);
  std::sort(ratios.begin(), ratios.end());
  fmt::print("check / floor: {:.2f}x (median of the rounds), {:.2f}x to {:.2f}x\n",
             ratios[ratios.size() / 2], ratios.front(), ratios.back());
  return 0;
}
