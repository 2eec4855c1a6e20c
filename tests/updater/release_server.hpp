#pragma once
// A local HTTPS release server: the manifest and the installer download, each with the answer
// a test sets, and the headers of the last request for each.
#include <map>
#include <mutex>
#include <string>

#include "platform/installer_launch.hpp"
#include "support/https_server.hpp"
#include "updater/self_update_facility.hpp"

namespace corvane::testing {

class ReleaseServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string type = "application/json";
  };

  ReleaseServer() {
    use_test_ca();
    server_.routes().Get(R"(/(.*))",
                         [this](const httplib::Request& request, httplib::Response& response) {
                           std::lock_guard lock(mutex_);
                           seen_[request.path] = {request.get_header_value("Accept"),
                                                  request.get_header_value("User-Agent")};
                           auto answer = answers_.find(request.path);
                           if (answer == answers_.end()) {
                             response.status = 404;
                             return;
                           }
                           response.status = answer->second.status;
                           if (!answer->second.body.empty())
                             response.set_content(answer->second.body, answer->second.type);
                         });
  }

  void answer(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  void manifest(const std::string& body, int status = 200) {
    answer("/updater.json", {status, body});
  }

  // The Accept and User-Agent headers of the last request for `path`.
  std::pair<std::string, std::string> seen(const std::string& path) {
    std::lock_guard lock(mutex_);
    return seen_[path];
  }

  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  HttpsServer server_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::pair<std::string, std::string>> seen_;
};

// Records what it was asked to start and starts nothing.
class RecordingLaunch : public InstallerLaunch {
 public:
  std::expected<void, std::string> start(const VerifiedInstaller& installer,
                                         const std::vector<std::string>& program_args) override {
    started.push_back({installer, program_args});
    return {};
  }
  std::vector<std::pair<VerifiedInstaller, std::vector<std::string>>> started;
};

// The setup of the program at version 1.0.7 on linux-x86_64, asking `server` for its manifest.
inline UpdaterSetup setup_for(const ReleaseServer& server, std::shared_ptr<InstallerLaunch> launch,
                              std::optional<std::string> installer_kind = "deb") {
  UpdaterSetup setup;
  setup.settings.endpoints = {server.url("/updater.json")};
  setup.current_version = "1.0.7";
  setup.program_args = {"/usr/bin/corvane-updater", "--background"};
  setup.target = UpdateTarget{"linux", "x86_64", std::move(installer_kind)};
  setup.launch = std::move(launch);
  return setup;
}

// What one request of the self-update that `setup` describes gives when it goes to `url`: the
// check of a manifest there, or (`package`) the download of the offered 1.0.8 from there;
// "<success>", or the failure text.
inline std::string self_update_request_outcome(UpdaterSetup setup, const std::string& url,
                                               bool package, const DownloadProgress& progress) {
  setup.settings.endpoints = {url};
  auto updater = make_self_updater(setup);
  if (!updater) return "not built: " + updater.error();
  if (!package) {
    auto checked = (*updater)->check();
    return checked ? "<success>" : checked.error();
  }
  const UpdateOffer offer{.version = "1.0.8",
                          .current_version = "1.0.7",
                          .date = std::nullopt,
                          .notes = std::nullopt,
                          .download_url = url,
                          .signature = "unused",
                          .manifest = nullptr};
  auto installed = (*updater)->download_and_install(offer, progress);
  return installed ? "<success>" : installed.error();
}

}  // namespace corvane::testing
