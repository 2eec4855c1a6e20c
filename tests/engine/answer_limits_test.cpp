// What a broken or hostile host meets when it answers the catalogue, a version file or GitHub: a
// body past 16 MiB is not taken, a redirect from https to plain http is not followed, and an
// answer that stalls ends within the limits with the message of the step it stalled in.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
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
#include "support/stalling_answers.hpp"

namespace corvane {
namespace {

using testing::HttpsServer;

// 16u << 20 is 16 × 1,048,576 = 16,777,216 bytes. The exact-size test reads a body of this length,
// while the limit tests send at least one byte past it.
constexpr std::uint64_t document_limit = 16u << 20;

// Builds a minimal entry whose name, My Addon, appears in the expected messages of the two version
// kinds; each caller adds the fields its source needs.
AddonManifestEntry addon(std::string source) {
  AddonManifestEntry entry;
  entry.id = "addon";
  entry.name = "My Addon";
  entry.author = "Author";
  entry.source = std::move(source);
  entry.toc_folder = "MyAddon";
  return entry;
}

// Folds a result into one string so that success and failure both compare by EXPECT_EQ; the
// success marker equals none of the expected messages in this file.
template <typename T>
std::string outcome(const std::expected<T, std::string>& result) {
  return result ? "<success>" : result.error();
}

// One kind of request the engine makes, all of them to `host`.
struct Kind {
  const char* name;
  std::string path;
  // Runs the engine's request against host and returns its outcome string; each kind builds its
  // own entry and its own endpoints.
  std::function<std::string(const HttpsServer& host)> ask;
  std::string send_failure;  // the message's start when the request fails to send
  std::string body_failure;  // the whole message when the body is refused
  // Lets gtest show a failing case by the kind's name instead of dumping the raw bytes of the
  // struct and its std::function.
  friend void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }
};

// Both endpoints point at the one test host, so whichever kind runs, its request lands on the
// route that the test registered under kind.path.
Endpoints endpoints_of(const HttpsServer& host) {
  Endpoints endpoints;
  endpoints.catalogue_url = host.url("/addons.json");
  endpoints.github_api = host.url();
  return endpoints;
}

// Each path is the one the engine requests, so a single route registered under it intercepts that
// kind's request; the two version kinds share a send prefix and differ only in the body message.
const Kind kinds[] = {
    {"catalogue", "/addons.json",
     [](const HttpsServer& host) { return outcome(fetch_catalogue(endpoints_of(host))); },
     "Failed to fetch addon list: ", "Invalid addon list: request or response body error"},
    {"version_file", "/v.json",
     [](const HttpsServer& host) {
       // The version file lives on the same host, so this kind's request reaches the route
       // registered under /v.json.
       AddonManifestEntry entry = addon("netlify");
       entry.version_url = host.url("/v.json");
       return outcome(fetch_latest_version(entry, endpoints_of(host)));
     },
     "Failed to check My Addon: ",
     "Invalid version data for My Addon: request or response body error"},
    {"github_answer", "/repos/owner/repo/releases/latest",
     [](const HttpsServer& host) {
       // owner/repo under the host base gives /repos/owner/repo/releases/latest; zip_name is set
       // because a GitHub entry without one is rejected before any request is made.
       AddonManifestEntry entry = addon("github");
       entry.github_repo = "owner/repo";
       entry.zip_name = "Addon.zip";
       return outcome(fetch_latest_version(entry, endpoints_of(host)));
     },
     "Failed to check My Addon: ",
     "Invalid GitHub release data for My Addon: request or response body error"},
};

class AnswerHost : public ::testing::Test {
 protected:
  // use_test_ca lets the client accept the test server's certificate; the /small route lets each
  // test check afterwards that the client still works.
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
    // ASSERT ends the helper on a failed send, so the body check below never reads an absent
    // response.
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->body, "ok");
  }

  // One fresh server per test, so a route added by one test never answers another.
  HttpsServer host_;
};

// Parameterised by Kind, so each limit test runs once each for the catalogue, the version file and
// the GitHub answer.
class AnswerLimits : public AnswerHost, public ::testing::WithParamInterface<Kind> {};

TEST_P(AnswerLimits, AnEndlessBodyIsCutAtSixteenMebibytes) {
  // The body never ends, so only a cap on the client's side can stop the read.
  host_.routes().Get(GetParam().path, testing::endless_body());
  const http::ClientHold hold;  // the trust store is parsed before the watch begins
  // From here on, the rise may exceed what was already in use only by the allowed amount: 16 MiB
  // plus memory_slack when the endless body is cut at the cap.
  const testing::PeakMemory peak;

  EXPECT_EQ(GetParam().ask(host_), GetParam().body_failure);
  EXPECT_TRUE(peak.rose_at_most(document_limit + testing::memory_slack));
  expect_the_client_goes_on();
}

TEST_P(AnswerLimits, ABodyAnnouncedPastSixteenMebibytesIsRefusedUnread) {
  // Announces 16,777,217 bytes, one past the cap, so the client can refuse the answer from the
  // announced length alone.
  host_.routes().Get(GetParam().path, testing::announced_body(document_limit + 1));
  const http::ClientHold hold;
  const testing::PeakMemory peak;

  EXPECT_EQ(GetParam().ask(host_), GetParam().body_failure);
  // Only the slack is allowed and none of the announced 16 MiB, which shows the body was refused
  // before it was read.
  EXPECT_TRUE(peak.rose_at_most(testing::memory_slack));
  expect_the_client_goes_on();
}

TEST_P(AnswerLimits, ARedirectToPlainHttpIsNotFollowed) {
  // The plain server's handler runs on its own threads while the test reads the list at the end,
  // so both sides lock this mutex.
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
                       // The target differs from the original only in being served by the plain
                       // server, so following the redirect would put a path into
                       // heard_in_the_clear.
                       response.set_redirect(downgraded, 307);
                     });

  // The send prefix is expected, not the body message, because the redirect is refused while the
  // request is sent, and the message names the downgraded URL.
  EXPECT_EQ(
      GetParam().ask(host_),
      GetParam().send_failure + fmt::format("error following redirect for url ({})", downgraded));
  std::lock_guard lock(mutex);
  // An empty list proves the plain server got no request at all, not merely that the result was an
  // error.
  EXPECT_TRUE(heard_in_the_clear.empty());
}

// Names each case after its kind, for example
// Kinds/AnswerLimits.ARedirectToPlainHttpIsNotFollowed/catalogue.
INSTANTIATE_TEST_SUITE_P(Kinds, AnswerLimits, ::testing::ValuesIn(kinds),
                         [](const auto& info) { return std::string(info.param.name); });

// One shape in which the host stalls.
struct Stall {
  const char* name;
  // Builds the route's handler from the Stalls object that the test keeps alive until it ends.
  std::function<httplib::Server::Handler(const testing::Stalls& stalls)> answer;
  bool sent;  // the head came: the body failed
  // How long the stall may take before it must fail: short_stall_limit for silence or sparse
  // bytes, short_document_limit for a body that keeps flowing.
  std::chrono::milliseconds limit;
};

const Stall stalls[] = {
    {"no_answer", [](const testing::Stalls& stalls) { return stalls.no_answer(); }, false,
     testing::short_stall_limit},
    {"head_then_nothing", [](const testing::Stalls& stalls) { return stalls.head_then_nothing(); },
     true, testing::short_stall_limit},
    {"a_byte_now_and_then",
     [](const testing::Stalls& stalls) {
       return stalls.trickle(" ", testing::short_byte_interval);
     },
     true, testing::short_stall_limit},
    {"64_bytes_a_second",
     [](const testing::Stalls& stalls) {
       // 16 bytes every 250 ms is 4 × 16 = 64 bytes a second, never quiet long enough to trip the
       // stall limit, so only the limit on the whole document can end it.
       return stalls.trickle(std::string(16, ' '), std::chrono::milliseconds(250));
     },
     true, testing::short_document_limit},
};

class StalledAnswers : public AnswerHost,
                       public ::testing::WithParamInterface<std::tuple<Kind, Stall>> {};

TEST_P(StalledAnswers, FailWithinTheLimitsWithTheMessageOfTheirStep) {
  // The short limits keep all 3 × 4 = 12 cases to seconds, and each stall's expected bound is
  // built from the same short limits.
  testing::use_short_time_limits();
  const auto& [kind, stall] = GetParam();
  testing::Stalls stalling;
  host_.routes().Get(kind.path, stall.answer(stalling));

  const auto start = std::chrono::steady_clock::now();
  const std::string result = kind.ask(host_);
  // a_few_seconds is the margin over the stall's limit for connecting and scheduling.
  EXPECT_LT(std::chrono::steady_clock::now() - start, stall.limit + testing::a_few_seconds);
  // A stall before the head fails while sending and names the URL; once the head has come, the
  // failure belongs to the body and gives the kind's body message.
  EXPECT_EQ(result, stall.sent
                        ? kind.body_failure
                        : kind.send_failure + fmt::format("error sending request for url ({})",
                                                          host_.url(kind.path)));
}

// Combine pairs every kind with every stall, giving 12 cases named like catalogue_no_answer.
INSTANTIATE_TEST_SUITE_P(Kinds, StalledAnswers,
                         ::testing::Combine(::testing::ValuesIn(kinds),
                                            ::testing::ValuesIn(stalls)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// The cap is inclusive: a body of exactly 16,777,216 bytes is read in full and parsed.
TEST(AnswerLimit, ACatalogueOfExactlySixteenMebibytesIsRead) {
  testing::use_test_ca();
  std::string padded = "[]";
  // Pads with spaces after the [], so the JSON stays an empty array while the length reaches the
  // cap exactly.
  padded.resize(document_limit, ' ');
  HttpsServer host;
  host.routes().Get("/addons.json", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(padded, "application/json");
  });
  auto catalogue = fetch_catalogue(endpoints_of(host));
  ASSERT_TRUE(catalogue) << catalogue.error();
  // The trailing whitespace still parses as the empty array, so the catalogue has no entries.
  EXPECT_TRUE(catalogue->empty());
}

}  // namespace
}  // namespace corvane
