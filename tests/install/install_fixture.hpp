#pragma once
// A test's own settings folder, a game installation with a Retail and a WoW: Forever game, a
// download server and a statistics server that record what reaches them, and zip archives made
// by python's zipfile.
#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/endpoints.hpp"
#include "settings/app_config.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace corvane::testing {

using ArchiveEntries = std::vector<std::pair<std::string, std::string>>;  // name -> content

// The bytes of a zip archive holding `entries` (a name ending in "/" is a folder).
std::string make_zip(const ArchiveEntries& entries);

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // cpp-httplib folds the names' case
  std::string body;
};

// Collects requests from the servers' threads.
class RequestLog {
 public:
  void add(const httplib::Request& request);
  std::vector<RecordedRequest> all() const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

class InstallTest : public ::testing::Test {
 protected:
  InstallTest();
  ~InstallTest() override;

  std::filesystem::path retail_addons() const {
    return games_ / "World of Warcraft/_retail_/Interface/AddOns";
  }
  std::filesystem::path forever_addons() const {
    return games_ / "World of Warcraft/_forever_/Interface/AddOns";
  }
  std::filesystem::path config_file() const { return home_ / "com.corvane.updater/config.json"; }

  // Writes the settings with the chosen AddOns folder and the given extras.
  void write_settings(const AppConfig& config) const;
  static AppConfig choosing(const std::filesystem::path& addons);

  // Serves `archive` at `path` with `status`; `during` runs inside the handler first.
  void serve_archive(const std::string& path, std::string archive, int status = 200,
                     std::function<void()> during = {});
  // Runs inside the statistics server's handler, before it answers.
  void on_report(std::function<void()> during) { report_hook_ = std::move(during); }

  std::vector<RecordedRequest> reports() const { return report_log_.all(); }
  std::vector<RecordedRequest> downloads() const { return download_log_.all(); }

  // What the handlers use comes before the servers, so the servers stop first.
  Endpoints endpoints_;
  TempDir home_;
  TempDir games_;
  RequestLog download_log_;
  RequestLog report_log_;
  std::function<void()> report_hook_;
  HttpsServer download_server_;
  HttpsServer stats_server_;
};

// "<success>", or the failure text.
std::string outcome(const std::expected<void, std::string>& result);

// A URL on 127.0.0.1 where nothing listens any more.
std::string unreachable_url(std::string_view path);

inline constexpr const char* test_stats_key = "sb_publishable_test-key_0123456789abcdefghijkl";

}  // namespace corvane::testing
