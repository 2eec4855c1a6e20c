// A request kept to its origin follows a redirect only on its own scheme, host and port: one that
// leads to another host name or port is refused before anything, its headers above all, goes
// there.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "base/http_client.hpp"
#include "support/https_server.hpp"

namespace corvane {
namespace {

using testing::HttpsServer;

enum class Target {
  other_port,           // https://127.0.0.1:OTHER
  other_name,           // https://localhost:OTHER
  own_port_other_name,  // https://localhost:OWN, the same server by another name
  own_path,             // /landed on the same origin
  own_path_then_other,  // /hop on the same origin, which then leads to 127.0.0.1:OTHER
};

// code is the redirect status used for every hop; followed tells whether both methods should reach
// /landed.
struct OriginCase {
  const char* name;
  Target target;
  int code;
  bool followed;
  // Lets gtest print a case by its name in failure messages.
  friend void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }
};

const OriginCase origin_cases[] = {
    {"other_port_307", Target::other_port, 307, false},
    {"other_port_308", Target::other_port, 308, false},
    {"other_port_302", Target::other_port, 302, false},
    {"other_name_307", Target::other_name, 307, false},
    {"other_name_308", Target::other_name, 308, false},
    {"other_name_302", Target::other_name, 302, false},
    {"own_port_other_name_307", Target::own_port_other_name, 307, false},
    {"own_path_307", Target::own_path, 307, true},
    {"own_path_302", Target::own_path, 302, true},
    {"own_path_then_other_port_307", Target::own_path_then_other, 307, false},
};

class HttpRedirectOrigin : public ::testing::TestWithParam<OriginCase> {
 protected:
  void SetUp() override { testing::use_test_ca(); }
};

TEST_P(HttpRedirectOrigin, AKeyGoesToNoOtherHostOrPort) {
  const OriginCase& c = GetParam();
  // Atomic because the handlers that count run on server threads.
  std::atomic<int> keys_elsewhere = 0;
  std::atomic<int> keys_at_home = 0;
  std::atomic<int> landed = 0;
  HttpsServer other;
  HttpsServer home;
  auto heard_elsewhere = [&](const httplib::Request& request, httplib::Response& response) {
    if (request.has_header("apikey")) ++keys_elsewhere;
    response.set_content("elsewhere", "text/plain");
  };
  other.routes().Get("/to", heard_elsewhere);
  other.routes().Post("/to", heard_elsewhere);
  const std::string other_port = fmt::format("https://127.0.0.1:{}/to", other.port());
  const std::string other_name = fmt::format("https://localhost:{}/to", other.port());
  const std::string own_port_other_name = fmt::format("https://localhost:{}/from", home.port());
  // The last two targets are relative paths, so they resolve against the home server's own origin.
  const std::string target = c.target == Target::other_port            ? other_port
                             : c.target == Target::other_name          ? other_name
                             : c.target == Target::own_port_other_name ? own_port_other_name
                             : c.target == Target::own_path            ? std::string("/landed")
                                                                       : std::string("/hop");
  auto from = [&](const httplib::Request& request, httplib::Response& response) {
    if (request.has_header("apikey")) ++keys_at_home;
    response.set_redirect(target, c.code);
  };
  home.routes().Get("/from", from);
  home.routes().Post("/from", from);
  auto hop = [&](const httplib::Request&, httplib::Response& response) {
    // The second hop from the same origin leads to another port, so the check must also hold after
    // a redirect that was allowed.
    response.set_redirect(other_port, c.code);
  };
  home.routes().Get("/hop", hop);
  home.routes().Post("/hop", hop);
  auto land = [&](const httplib::Request&, httplib::Response& response) {
    ++landed;
    response.set_content("landed", "text/plain");
  };
  home.routes().Get("/landed", land);
  home.routes().Post("/landed", land);

  // Each case runs once as GET and once as POST, both carrying the apikey header and a body.
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    http::Request request;
    request.method = method;
    request.url = home.url("/from");
    request.headers = {{"apikey", "secret"}};
    request.body = "{}";
    request.same_origin_only = true;
    auto response = http::send(request);
    if (c.followed) {
      ASSERT_TRUE(response) << response.error().text;
      EXPECT_EQ(response->body, "landed");
      continue;
    }
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().step, http::FailedStep::send);
    // other_name and own_port_other_name are refused at their own URLs; other_port and
    // own_path_then_other both end at other_port, the latter after one allowed hop.
    const std::string refused = c.target == Target::other_name            ? other_name
                                : c.target == Target::own_port_other_name ? own_port_other_name
                                                                          : other_port;
    EXPECT_EQ(response.error().text, fmt::format("error following redirect for url ({})", refused));
  }
  EXPECT_EQ(keys_elsewhere, 0);
  // Each method reaches /from once. A followed own_port_other_name redirect would hit /from again
  // under "localhost" and push this above 2.
  EXPECT_EQ(keys_at_home, 2) << "one request each, none again under another name";
  EXPECT_EQ(landed, c.followed ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Redirects, HttpRedirectOrigin, ::testing::ValuesIn(origin_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
