// The ceiling on a response body: a body within it is taken whole, one past it fails as a body
// that broke off, and the client stops at once without holding more than the ceiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/http_client.hpp"
#include "support/endless_body.hpp"
#include "support/https_server.hpp"
#include "support/peak_memory.hpp"

namespace corvane {
namespace {

using testing::HttpsServer;

struct LimitCase {
  const char* name;
  std::uint64_t limit;
  std::size_t body_size;
  bool announced;  // with a Content-Length; otherwise chunked, without one
  int status;
  bool taken;
  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

const LimitCase limit_cases[] = {
    {"chunked_body_at_the_limit", 1000, 1000, false, 200, true},
    {"chunked_body_one_byte_past", 1000, 1001, false, 200, false},
    {"announced_body_at_the_limit", 1000, 1000, true, 200, true},
    {"announced_body_one_byte_past", 1000, 1001, true, 200, false},
    {"announced_past_under_its_own_status", 1000, 5000, true, 404, false},
    {"empty_body_under_a_zero_limit", 0, 0, true, 201, true},
    {"one_byte_under_a_zero_limit", 0, 1, false, 201, false},
};

class HttpBodyLimit : public ::testing::TestWithParam<LimitCase> {
 protected:
  void SetUp() override { testing::use_test_ca(); }

  HttpsServer server_;
};

TEST_P(HttpBodyLimit, ABodyPastTheLimitFailsAsABodyThatBrokeOff) {
  const LimitCase& c = GetParam();
  const std::string body(c.body_size, 'b');
  // Copies of the body: the server may still be writing once the client has given up.
  server_.routes().Get("/body", [&c, body](const httplib::Request&, httplib::Response& response) {
    response.status = c.status;
    if (c.announced) {
      response.set_content(body, "application/octet-stream");
      return;
    }
    response.set_chunked_content_provider(
        "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
          const std::size_t size = std::min<std::size_t>(300, body.size() - offset);
          if (size > 0 && !sink.write(body.data() + offset, size)) return false;
          if (offset + size == body.size()) sink.done();
          return true;
        });
  });
  http::Request request;
  request.url = server_.url("/body");
  request.body_limit = c.limit;
  int heads = 0;
  std::size_t heard = 0;
  request.on_head = [&](int, std::optional<std::uint64_t>) { ++heads; };
  request.on_body_chunk = [&](std::string_view chunk) { heard += chunk.size(); };

  auto response = http::send(request);
  if (c.taken) {
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, body);
    return;
  }
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().step, http::FailedStep::body);
  EXPECT_EQ(response.error().text, "request or response body error");
  EXPECT_EQ(response.error().status, c.status);
  EXPECT_LE(heard, c.limit) << "nothing past the limit reaches the caller";
  if (c.announced) {
    EXPECT_EQ(heads, 0) << "refused before its body is read";
    EXPECT_EQ(heard, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Bodies, HttpBodyLimit, ::testing::ValuesIn(limit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// In this process, or in the program when the request runs in the network worker.
TEST(HttpBodyLimitMemory, AnEndlessBodyIsHeldNoFurtherThanTheLimit) {
  constexpr std::uint64_t limit = 64u << 20;
  testing::use_test_ca();
  HttpsServer server;
  server.routes().Get("/endless", testing::endless_body());
  server.routes().Get("/small", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  const http::ClientHold hold;  // the trust store (and the worker) are ready before the watch
  const testing::PeakMemory peak;

  http::Request endless;
  endless.url = server.url("/endless");
  endless.body_limit = limit;
  std::uint64_t heard = 0;
  endless.on_body_chunk = [&](std::string_view chunk) { heard += chunk.size(); };
  auto response = http::send(endless);

  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text, "request or response body error");
  EXPECT_LE(heard, limit);
  EXPECT_GT(heard, limit - (1u << 20)) << "it was cut at the limit, not before";
  EXPECT_TRUE(peak.rose_at_most(limit + testing::memory_slack));
  http::Request small;
  small.url = server.url("/small");
  auto next = http::send(small);
  ASSERT_TRUE(next) << next.error().text;
  EXPECT_EQ(next->body, "ok");
}

}  // namespace
}  // namespace corvane
