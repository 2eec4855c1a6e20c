// A release host that stalls holds the self-update no longer than the limits: the manifest, a
// document, within its stall and whole limits; the package within its stall limit. Nothing is
// started.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/http_client.hpp"
#include "release_server.hpp"
#include "support/stalling_answers.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct TimeCase {
  const char* name;
  bool package;  // the download; otherwise the manifest
  std::string path;
  std::string text;  // {} is the URL
  std::chrono::milliseconds limit;
  friend void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }
};

const TimeCase time_cases[] = {
    {"manifest_no_answer", false, "/no-answer", "error sending request for url ({})",
     short_stall_limit},
    {"manifest_64_bytes_a_second", false, "/trickle", "request or response body error",
     short_document_limit},
    {"package_no_answer", true, "/no-answer", "error sending request for url ({})",
     short_stall_limit},
    {"package_head_then_nothing", true, "/head-only", "request or response body error",
     short_stall_limit},
};

class SelfUpdateTimeLimit : public ::testing::TestWithParam<TimeCase> {
 protected:
  SelfUpdateTimeLimit() {
    use_short_time_limits();
    host_.routes().Get("/no-answer", stalls_.no_answer());
    host_.routes().Get("/trickle", stalls_.trickle(std::string(16, ' '), 250ms));
    host_.routes().Get("/head-only", stalls_.head_then_nothing(100'000));
  }

  // The failure text of the case's request; "<success>" when there is none.
  std::string outcome() {
    return self_update_request_outcome(setup_for(release_server_, launch_),
                                       host_.url(GetParam().path), GetParam().package, DownloadProgress{});
  }

  ReleaseServer release_server_;
  HttpsServer host_;
  Stalls stalls_;  // after the server: released before it stops
  std::shared_ptr<RecordingLaunch> launch_ = std::make_shared<RecordingLaunch>();
};

TEST_P(SelfUpdateTimeLimit, AStalledRequestFailsWithinItsLimitAndNothingStarts) {
  const auto start = Clock::now();
  const std::string result = outcome();
  EXPECT_LT(Clock::now() - start, GetParam().limit + a_few_seconds);
  EXPECT_EQ(result, fmt::format(fmt::runtime(GetParam().text), host_.url(GetParam().path)));
  EXPECT_TRUE(launch_->started.empty());
}

INSTANTIATE_TEST_SUITE_P(Requests, SelfUpdateTimeLimit, ::testing::ValuesIn(time_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testing
