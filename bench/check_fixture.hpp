#pragma once
// What the check benchmarks check against: the settings and one game with .toc files in folders
// of their own, a version-file host that also serves the catalogue, and a fake GitHub API.
// Half the catalogue's add-ons are GitHub's, half have version files; every lookup succeeds.
#include <chrono>
#include <mutex>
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

  // The URLs that reached the servers since the last call, in their order, as the check named
  // them.
  std::vector<std::string> take_requests();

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

// Sends each URL on a connection of its own, verifying against one parsed store: how the client
// sent a check's requests before a hold kept its connections. False when one fails.
bool send_each_on_a_new_connection(const std::vector<std::string>& urls);

double seconds_since(std::chrono::steady_clock::time_point start);
double median(std::vector<double> values);

}  // namespace corvane::bench
