// No request waits for ever: each shape in which a host stops answering fails the request within
// its limit (and a few seconds), with the text of the step it stopped in; a slow line that keeps
// moving brings its whole answer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/http_client.hpp"
#include "support/https_server.hpp"
#include "support/local_ports.hpp"
#include "support/stalling_answers.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;
using testing::Stalls;
using Clock = std::chrono::steady_clock;

struct StallCase {
  const char* name;
  http::RequestKind kind;
  // The URL of a host that stalls in the case's shape.
  std::function<std::string(HttpsServer& host, Stalls& stalls)> stall;
  http::FailedStep step;
  std::chrono::milliseconds limit;
  friend void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }
};

std::string silent_listener(HttpsServer&, Stalls&) {
  static testing::SilentListener silent;
  return silent.url("/file");
}
std::string no_answer(HttpsServer& host, Stalls& stalls) {
  host.routes().Get("/file", stalls.no_answer());
  return host.url("/file");
}
std::string head_then_nothing(HttpsServer& host, Stalls& stalls) {
  host.routes().Get("/file", stalls.head_then_nothing());
  return host.url("/file");
}
std::string a_byte_now_and_then(HttpsServer& host, Stalls& stalls) {
  host.routes().Get("/file", stalls.trickle("x", testing::short_byte_interval));
  return host.url("/file");
}
std::string sixty_four_bytes_a_second(HttpsServer& host, Stalls& stalls) {
  host.routes().Get("/file", stalls.trickle(std::string(16, 'x'), 250ms));
  return host.url("/file");
}

using enum http::RequestKind;
using enum http::FailedStep;
constexpr auto connect_limit = testing::short_connect_limit;
constexpr auto stall_limit = testing::short_stall_limit;
constexpr auto document_limit = testing::short_document_limit;
constexpr auto report_limit = testing::short_report_limit;

const StallCase stall_cases[] = {
    {"document_silent_listener", document, silent_listener, send, connect_limit},
    {"document_no_answer", document, no_answer, send, stall_limit},
    {"document_head_then_nothing", document, head_then_nothing, body, stall_limit},
    {"document_a_byte_now_and_then", document, a_byte_now_and_then, body, stall_limit},
    {"document_64_bytes_a_second", document, sixty_four_bytes_a_second, body, document_limit},
    {"package_silent_listener", package, silent_listener, send, connect_limit},
    {"package_no_answer", package, no_answer, send, stall_limit},
    {"package_head_then_nothing", package, head_then_nothing, body, stall_limit},
    {"package_a_byte_now_and_then", package, a_byte_now_and_then, body, stall_limit},
    {"report_no_answer", report, no_answer, send, report_limit},
};

class HttpTimeLimits : public ::testing::TestWithParam<StallCase> {
 protected:
  void SetUp() override { testing::use_short_time_limits(); }
  void TearDown() override { testing::use_test_ca(); }

  HttpsServer host_;
  Stalls stalls_;  // after the server: released before it stops
};

TEST_P(HttpTimeLimits, AStalledRequestFailsWithinItsLimit) {
  const StallCase& c = GetParam();
  http::Request request;
  request.method = c.kind == report ? "POST" : "GET";
  request.url = c.stall(host_, stalls_);
  request.kind = c.kind;
  if (c.kind == package) request.body_limit = http::package_body_limit;
  if (c.kind == report) host_.routes().Post("/file", stalls_.no_answer());

  const auto start = Clock::now();
  auto response = http::send(request);
  const auto took = Clock::now() - start;

  ASSERT_FALSE(response) << "status " << response->status;
  EXPECT_EQ(response.error().step, c.step);
  if (c.step == send) {
    EXPECT_EQ(response.error().text,
              fmt::format("error sending request for url ({})", request.url));
  } else {
    EXPECT_EQ(response.error().text, "request or response body error");
    EXPECT_EQ(response.error().status, 200);
  }
  EXPECT_LT(took, c.limit + testing::a_few_seconds);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HttpTimeLimits, ::testing::ValuesIn(stall_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpTimeLimits, APackageOnASteadySlowLineArrivesWhole) {
  // At 64 KiB/s it takes longer than a document may.
  std::string archive(320 * 1024, '\0');
  for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<char>(i * 7 % 251);
  host_.routes().Get("/archive.zip", testing::steady_line(archive, 64 * 1024));
  http::Request request;
  request.url = host_.url("/archive.zip");
  request.kind = package;
  request.body_limit = http::package_body_limit;

  auto response = http::send(request);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->body == archive);
}

// Through the network worker the program hears nothing of the answers that redirect, only that
// the transfer moves: a chain of them that takes longer than a connection and a stall, each
// within the stall rule, is still waited for.
TEST_F(HttpTimeLimits, ALongChainOfSlowRedirectsIsFollowed) {
  constexpr int hops = 7;
  host_.routes().Get(R"(/hop/(\d+))", [](const httplib::Request& request,
                                          httplib::Response& response) {
    const int hop = std::stoi(request.matches[1]);
    std::this_thread::sleep_for(testing::short_stall_limit * 3 / 4);
    if (hop == hops) {
      response.set_content("PK", "application/zip");
    } else {
      response.set_redirect(fmt::format("/hop/{}", hop + 1), 302);
    }
  });
  http::Request request;
  request.url = host_.url("/hop/1");
  request.kind = package;
  request.body_limit = http::package_body_limit;

  auto response = http::send(request);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->body, "PK");
}

}  // namespace
}  // namespace corvane
