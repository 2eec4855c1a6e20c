/*
 * Builds what the check benchmarks run against and times one check through it. The constructor
 * points XDG_CONFIG_HOME at a temporary folder, writes a Retail game and the settings, and sets up
 * two local HTTPS servers. It then calls reach_servers_at, which writes the catalogue naming those
 * servers' addresses. Each request either server receives first passes the pre-routing hook, which
 * appends its full URL to requested_. check() empties that list before timing check_all_addons and
 * returns what built up during the call. The handlers run on server threads, so catalogue_, both
 * bases and requested_ are touched only under mutex_.
 */
#include "check_fixture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/http_client.hpp"
#include "engine/update_check.hpp"
#include "settings/config_file.hpp"

namespace corvane::bench {

CheckFixture::CheckFixture(int addon_count) : addon_count_(addon_count) {
  ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
  testing::use_test_ca();
  const auto addons = games_ / "_retail_" / "Interface" / "AddOns";
  testing::write_text(games_ / "_retail_" / ".flavor.info", "wow");
  // Stepping by 3 gives only every third add-on a folder: with 100 add-ons that is A0, A3 … A99,
  // 34 folders in all.
  for (int i = 0; i < addon_count; i += 3) {
    testing::write_text(addons / fmt::format("A{}", i) / fmt::format("A{}.toc", i),
                        "## Version: 1.0\n");
  }
  AppConfig config;
  config.addons_path = addons.string();
  if (!write_config(config_path(), config)) throw std::runtime_error("settings not written");

  // Real hosts keep a connection for many more requests than cpp-httplib's default of five.
  for (testing::HttpsServer* server : {&files_, &github_}) {
    server->routes().set_keep_alive_max_count(1000);
    server->routes().set_pre_routing_handler(
        [this, server](const httplib::Request& request, httplib::Response&) {
          // The hook learns which server it runs on by comparing the captured pointer with
          // &files_, and log prefixes that server's base to the target.
          log(server == &files_, request.target);
          // Unhandled lets routing go on to the Get handlers below, so logging never answers a
          // request itself.
          return httplib::Server::HandlerResponse::Unhandled;
        });
  }
  // Locked because reach_servers_at may replace the catalogue while a server thread is serving it.
  files_.routes().Get("/addons.json", [this](const httplib::Request&, httplib::Response& response) {
    const std::lock_guard lock(mutex_);
    response.set_content(catalogue_, "application/json");
  });
  // Each version file answers 1.1, against the 1.0 written in the .toc files; the captured id only
  // names the download, e.g. a3 gives a3.zip.
  files_.routes().Get(R"(/versions/(\w+)\.json)", [](const httplib::Request& request,
                                                     httplib::Response& response) {
    response.set_content(
        fmt::format(
            R"({{"version":"1.1","download_url":"https://example.org/{}.zip","patch_notes":""}})",
            request.matches[1].str()),
        "application/json");
  });
  github_.routes().Get(R"(/repos/bench/(\w+)/releases/latest)", [](const httplib::Request& request,
                                                                   httplib::Response& response) {
    // For /repos/bench/a4/releases/latest, matches[1] is a4, which names both the asset and its
    // download URL.
    const std::string id = request.matches[1];
    response.set_content(
        fmt::format(R"({{"tag_name":"v1.1","body":"notes","assets":[{{"name":"{0}.zip",)"
                    R"("browser_download_url":"https://example.org/{0}.zip"}}]}})",
                    id),
        "application/json");
  });
  reach_servers_at(files_.url(), github_.url());
}

void CheckFixture::reach_servers_at(std::string files_base, std::string github_base) {
  std::vector<std::string> entries;
  for (int i = 0; i < addon_count_; ++i) {
    // Even indices are GitHub add-ons and odd ones have version files, so 100 add-ons split 50 and
    // 50. Add-on 3 becomes version_url files_base/versions/a3.json.
    if (i % 2 == 0) {
      entries.push_back(fmt::format(
          R"({{"id":"a{0}","name":"Addon {0}","author":"Bench","source":"github","github_repo":"bench/a{0}",)"
          R"("zip_name":"a{0}.zip","toc_folder":"A{0}"}})",
          i));
    } else {
      entries.push_back(fmt::format(
          R"({{"id":"a{0}","name":"Addon {0}","author":"Bench","source":"netlify","version_url":"{1}/versions/a{0}.json",)"
          R"("toc_folder":"A{0}"}})",
          i, files_base));
    }
  }
  const std::lock_guard lock(mutex_);
  catalogue_ = fmt::format("[{}]", fmt::join(entries, ","));
  files_base_ = std::move(files_base);
  github_base_ = std::move(github_base);
}

Endpoints CheckFixture::endpoints() const {
  Endpoints endpoints;
  // The catalogue is always fetched from the files server, while the GitHub API base is the bare
  // address whose /repos/... paths the handler above matches.
  endpoints.catalogue_url = files_base_ + "/addons.json";
  endpoints.github_api = github_base_;
  return endpoints;
}

std::optional<CheckFixture::Run> CheckFixture::check() {
  const auto take_requests = [this] {
    const std::lock_guard lock(mutex_);
    return std::exchange(requested_, {});
  };
  (void)take_requests();
  const auto start = std::chrono::steady_clock::now();
  auto result = check_all_addons(endpoints());
  const double seconds = seconds_since(start);
  // Fails when the check returns an error or when it yields a status count other than one per
  // add-on.
  if (!result || result->statuses.size() != static_cast<std::size_t>(addon_count_)) {
    fmt::print(stderr, "check failed: {}\n", result ? "wrong number of statuses" : result.error());
    return std::nullopt;
  }
  // The second take therefore returns only this check's URLs, in the order the server threads
  // logged them.
  return Run{seconds, take_requests()};
}

void CheckFixture::log(bool by_files, const std::string& target) {
  const std::lock_guard lock(mutex_);
  requested_.push_back((by_files ? files_base_ : github_base_) + target);
}

std::optional<double> time_each_on_a_new_connection(const std::vector<std::string>& urls) {
  const http::ClientHold hold;  // the parsed store, as the check's own hold keeps it
  bool sent = true;
  const auto start = std::chrono::steady_clock::now();
  // A thread outside every hold: each of its requests goes out on a connection of its own.
  std::thread([&] {
    for (const std::string& url : urls) {
      http::Request request;
      request.url = url;
      auto response = http::send(request);
      if (!response || response->status != 200) {
        fmt::print(stderr, "request on a new connection failed: {}\n", url);
        // sent is written on the worker thread, and it is read only after join, which orders the
        // two accesses.
        sent = false;
        return;
      }
    }
  }).join();
  if (!sent) return std::nullopt;
  return seconds_since(start);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy and returns the upper middle value: for 4 values it returns index 2, the third
// smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace corvane::bench
