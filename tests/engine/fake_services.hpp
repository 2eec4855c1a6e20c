#pragma once
// One local HTTPS server playing the catalogue host, GitHub's API and the version-file host.
#include <fmt/format.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/endpoints.hpp"
#include "support/https_server.hpp"

namespace corvane::testing {

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool cut_short = false;  // announces twice the body's length, sends the body, then hangs up
};

struct SeenRequest {
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // without cpp-httplib's own entries
};

class FakeServices {
 public:
  // Loads the test CA before any client call and routes every GET path to handle, so even
  // unregistered paths are recorded and answered.
  FakeServices() {
    use_test_ca();
    server_.routes().Get(".*", [this](const httplib::Request& request,
                                      httplib::Response& response) { handle(request, response); });
  }

  // A later answer for the same path replaces the earlier one.
  void answer(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  // Uses the fixed path that endpoints() hands out as catalogue_url.
  void catalogue(std::string body, int status = 200) {
    answer("/addons.json", {status, std::move(body)});
  }
  // repo is pasted in as given, so owner/repo/extra yields
  // /repos/owner/repo/extra/releases/latest.
  void release(const std::string& repo, std::string body, int status = 200) {
    answer(fmt::format("/repos/{}/releases/latest", repo), {status, std::move(body)});
  }

  // Runs before each request is answered, outside the services' lock.
  void on_request(std::function<void(const std::string& path)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

  std::vector<SeenRequest> seen() {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can read it while the server goes on
    // recording.
    return seen_;
  }

  Endpoints endpoints() const {
    Endpoints endpoints;
    endpoints.catalogue_url = server_.url("/addons.json");
    // The GitHub API is the bare base URL, and the engine's /repos/... paths arrive under it on
    // this same server.
    endpoints.github_api = server_.url();
    return endpoints;
  }
  std::string url(std::string_view path) const { return server_.url(path); }
  HttpsServer& server() { return server_; }

 private:
  void handle(const httplib::Request& request, httplib::Response& response) {
    // The hook is copied under the lock and run after the lock is released, so a hook that blocks
    // or calls answer() cannot deadlock the non-recursive mutex.
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(mutex_);
      hook = hook_;
    }
    if (hook) hook(request.path);
    std::lock_guard lock(mutex_);
    SeenRequest seen{request.path, {}};
    for (const auto& [name, value] : request.headers) {
      // Drops the REMOTE_ and LOCAL_ entries that cpp-httplib adds itself, so header checks see
      // only what the client sent.
      if (!name.starts_with("REMOTE_") && !name.starts_with("LOCAL_"))
        seen.headers.emplace_back(name, value);
    }
    // The request is recorded before the lookup, so 404 answers appear in seen() too.
    seen_.push_back(std::move(seen));
    auto found = answers_.find(request.path);
    if (found == answers_.end()) {
      response.status = 404;
      response.set_content("<html>no such page</html>", "text/html");
      return;
    }
    const Answer& answer = found->second;
    response.status = answer.status;
    if (!answer.cut_short) {
      response.set_content(answer.body, answer.content_type);
      return;
    }
    // Announces twice the body's length, for example 2 for the body "{". The first call writes the
    // whole body, and the next call, at a non-zero offset, returns false, which ends the response
    // short of its announced length.
    response.set_content_provider(
        answer.body.size() * 2, answer.content_type.c_str(),
        [body = answer.body](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset > 0) return false;
          sink.write(body.data(), body.size());
          return true;
        });
  }

  HttpsServer server_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<SeenRequest> seen_;
  std::function<void(const std::string&)> hook_;
};

}  // namespace corvane::testing
