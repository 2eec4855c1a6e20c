// What a broken or hostile host meets when it answers the catalogue, a version file or GitHub: a
// body past 16 MiB is not taken, and a redirect from https to plain http is not followed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/http_client.hpp"
#include "engine/addon_catalogue.hpp"
#include "engine/latest_version.hpp"
#include "support/endless_body.hpp"
#include "support/https_server.hpp"
#include "support/peak_memory.hpp"

namespace corvane {
namespace {

using testing::HttpsServer;

constexpr std::uint64_t document_limit = 16u << 20;

AddonManifestEntry addon(std::string source) {
  AddonManifestEntry entry;
  entry.id = "addon";
  entry.name = "My Addon";
  entry.author = "Author";
  entry.source = std::move(source);
  entry.toc_folder = "MyAddon";
  return entry;
}

template <typename T>
std::string outcome(const std::expected<T, std::string>& result) {
  return result ? "<success>" : result.error();
}

// One kind of request the engine makes, all of them to `host`.
struct Kind {
  const char* name;
  std::string path;
  std::function<std::string(const HttpsServer& host)> ask;
  std::string send_failure;  // the message's start when the request fails to send
  std::string body_failure;  // the whole message when the body is refused
  friend void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }
};

Endpoints endpoints_of(const HttpsServer& host) {
  Endpoints endpoints;
  endpoints.catalogue_url = host.url("/addons.json");
  endpoints.github_api = host.url();
  return endpoints;
}

const Kind kinds[] = {
    {"catalogue", "/addons.json",
     [](const HttpsServer& host) { return outcome(fetch_catalogue(endpoints_of(host))); },
     "Failed to fetch addon list: ", "Invalid addon list: request or response body error"},
    {"version_file", "/v.json",
     [](const HttpsServer& host) {
       AddonManifestEntry entry = addon("netlify");
       entry.version_url = host.url("/v.json");
       return outcome(fetch_latest_version(entry, endpoints_of(host)));
     },
     "Failed to check My Addon: ",
     "Invalid version data for My Addon: request or response body error"},
    {"github_answer", "/repos/owner/repo/releases/latest",
     [](const HttpsServer& host) {
       AddonManifestEntry entry = addon("github");
       entry.github_repo = "owner/repo";
       entry.zip_name = "Addon.zip";
       return outcome(fetch_latest_version(entry, endpoints_of(host)));
     },
     "Failed to check My Addon: ",
     "Invalid GitHub release data for My Addon: request or response body error"},
};

class AnswerLimits : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    testing::use_test_ca();
    host_.routes().Get("/small", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
  }

  // The client still answers the next request.
  void expect_the_client_goes_on() {
    http::Request small;
    small.url = host_.url("/small");
    auto response = http::send(small);
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->body, "ok");
  }

  HttpsServer host_;
};

TEST_P(AnswerLimits, AnEndlessBodyIsCutAtSixteenMebibytes) {
  host_.routes().Get(GetParam().path, testing::endless_body());
  const http::ClientHold hold;  // the trust store is parsed before the watch begins
  const testing::PeakMemory peak;

  EXPECT_EQ(GetParam().ask(host_), GetParam().body_failure);
  EXPECT_TRUE(peak.rose_at_most(document_limit + testing::memory_slack));
  expect_the_client_goes_on();
}

TEST_P(AnswerLimits, ABodyAnnouncedPastSixteenMebibytesIsRefusedUnread) {
  host_.routes().Get(GetParam().path, testing::announced_body(document_limit + 1));
  const http::ClientHold hold;
  const testing::PeakMemory peak;

  EXPECT_EQ(GetParam().ask(host_), GetParam().body_failure);
  EXPECT_TRUE(peak.rose_at_most(testing::memory_slack));
  expect_the_client_goes_on();
}

TEST_P(AnswerLimits, ARedirectToPlainHttpIsNotFollowed) {
  std::mutex mutex;
  std::vector<std::string> heard_in_the_clear;
  HttpsServer plain(false);
  plain.routes().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    heard_in_the_clear.push_back(request.path);
    response.set_content("[]", "application/json");
  });
  const std::string downgraded = plain.url(GetParam().path);
  host_.routes().Get(GetParam().path,
                     [downgraded](const httplib::Request&, httplib::Response& response) {
                       response.set_redirect(downgraded, 307);
                     });

  EXPECT_EQ(
      GetParam().ask(host_),
      GetParam().send_failure + fmt::format("error following redirect for url ({})", downgraded));
  std::lock_guard lock(mutex);
  EXPECT_TRUE(heard_in_the_clear.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, AnswerLimits, ::testing::ValuesIn(kinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerLimit, ACatalogueOfExactlySixteenMebibytesIsRead) {
  testing::use_test_ca();
  std::string padded = "[]";
  padded.resize(document_limit, ' ');
  HttpsServer host;
  host.routes().Get("/addons.json", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(padded, "application/json");
  });
  auto catalogue = fetch_catalogue(endpoints_of(host));
  ASSERT_TRUE(catalogue) << catalogue.error();
  EXPECT_TRUE(catalogue->empty());
}

}  // namespace
}  // namespace corvane
