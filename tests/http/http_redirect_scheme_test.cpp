// Which scheme a redirect may lead to: a request that starts on https stays on https, one that
// starts on plain http may go on to either.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "base/http_client.hpp"
#include "support/https_server.hpp"

namespace corvane {
namespace {

using testing::HttpsServer;

// from_tls and to_tls choose whether each of the two servers speaks TLS.
struct SchemeCase {
  const char* name;
  bool from_tls;
  bool to_tls;
  int code;
  bool followed;
  friend void PrintTo(const SchemeCase& c, std::ostream* os) { *os << c.name; }
};

// Every redirect code from https to plain http is refused; staying on a scheme, or moving from
// http to https, is followed.
const SchemeCase scheme_cases[] = {
    {"https_to_http_301", true, false, 301, false}, {"https_to_http_302", true, false, 302, false},
    {"https_to_http_303", true, false, 303, false}, {"https_to_http_307", true, false, 307, false},
    {"https_to_http_308", true, false, 308, false}, {"https_to_https", true, true, 307, true},
    {"http_to_https", false, true, 307, true},      {"http_to_http", false, false, 307, true},
};

class HttpRedirectScheme : public ::testing::TestWithParam<SchemeCase> {
 protected:
  void SetUp() override { testing::use_test_ca(); }
};

TEST_P(HttpRedirectScheme, AStartOnHttpsNeverLeadsToPlainHttp) {
  const SchemeCase& c = GetParam();
  std::atomic<int> arrived = 0;
  HttpsServer to(c.to_tls);
  HttpsServer from(c.from_tls);
  auto land = [&](const httplib::Request&, httplib::Response& response) {
    ++arrived;
    response.set_content("landed", "text/plain");
  };
  to.routes().Get("/to", land);
  to.routes().Post("/to", land);
  auto move = [&](const httplib::Request&, httplib::Response& response) {
    // The Location is absolute, carrying the target server's scheme, host and port.
    response.set_redirect(to.url("/to"), c.code);
  };
  from.routes().Get("/from", move);
  from.routes().Post("/from", move);

  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    http::Request request;
    request.method = method;
    request.url = from.url("/from");
    request.headers = {{"apikey", "secret"}};
    request.body = "{}";
    auto response = http::send(request);
    if (c.followed) {
      ASSERT_TRUE(response) << response.error().text;
      EXPECT_EQ(response->body, "landed");
    } else {
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error().step, http::FailedStep::send);
      // The error names the target the redirect was refused for, not the URL that was first
      // requested.
      EXPECT_EQ(response.error().text,
                fmt::format("error following redirect for url ({})", to.url("/to")));
    }
  }
  // Zero arrivals in refused cases shows that nothing, not even the first request, reached the
  // target server.
  EXPECT_EQ(arrived, c.followed ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Redirects, HttpRedirectScheme, ::testing::ValuesIn(scheme_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
