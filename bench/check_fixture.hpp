#pragma once
// What the check benchmarks check against: the settings and one game with .toc files in folders
// of their own, a version-file host that also serves the catalogue, and a fake GitHub API.
// Half the catalogue's add-ons are GitHub's, half have version files; every lookup succeeds.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/endpoints.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace corvane::bench {

class CheckFixture {
 public:
  explicit CheckFixture(int addon_count);
  CheckFixture(const CheckFixture&) = delete;
  CheckFixture& operator=(const CheckFixture&) = delete;

  testing::HttpsServer& files() { return files_; }
  testing::HttpsServer& github() { return github_; }

  // Where the check reaches the servers ("https://127.0.0.1:PORT", the servers themselves
  // unless a relay stands in front of them); the catalogue names its version files there.
  void reach_servers_at(std::string files_base, std::string github_base);
  Endpoints endpoints() const;

  // One check: its time and the URLs that reached the servers, in their order, as the check
  // named them. Nothing when it failed, which it says on stderr.
  struct Run {
    double seconds = 0;
    std::vector<std::string> requested;
  };
  std::optional<Run> check();

 private:
  void log(bool by_files, const std::string& target);

  int addon_count_;
  testing::TempDir home_;
  testing::TempDir games_;
  testing::HttpsServer files_;
  testing::HttpsServer github_;
  std::mutex mutex_;
  std::string files_base_;
  std::string github_base_;
  std::string catalogue_;
  std::vector<std::string> requested_;
};

// The time to send each URL on a connection of its own, verifying against one parsed store: how
// the client sent a check's requests before a hold kept its connections. Nothing when one
// failed, which it says on stderr.
std::optional<double> time_each_on_a_new_connection(const std::vector<std::string>& urls);

double seconds_since(std::chrono::steady_clock::time_point start);
double median(std::vector<double> values);

}  // namespace corvane::bench
