// Requests that succeed: what goes out on the wire, what comes back, and redirects.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "base/http_client.hpp"
#include "support/https_server.hpp"
#include "support/local_ports.hpp"

namespace corvane {
namespace {

using ::testing::ElementsAre;
using testing::HttpsServer;
using ::testing::Pair;

class HttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_test_ca(); }

  // Remembers the headers of the last request the server saw, in their order.
  void record_requests(const std::string& path) {
    // Runs on a server thread, so it records under the mutex; each request overwrites what the
    // previous one left.
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      seen_method_ = request.method;
      seen_body_ = request.body;
      seen_headers_.assign(request.headers.begin(), request.headers.end());
      response.set_content("ok", "text/plain");
    };
    server_.routes().Get(path, handler);
    server_.routes().Post(path, handler);
  }

  // Copies under the lock, drops the REMOTE_ and LOCAL_ entries and sorts by name and then value.
  // The sorted order lets ElementsAre check the headers whatever order they arrived in.
  std::vector<std::pair<std::string, std::string>> seen_headers() {
    std::lock_guard lock(mutex_);
    auto headers = seen_headers_;
    // cpp-httplib files the peer's address among the headers.
    std::erase_if(headers, [](const auto& h) {
      return h.first.starts_with("REMOTE_") || h.first.starts_with("LOCAL_");
    });
    std::sort(headers.begin(), headers.end());
    return headers;
  }

  HttpsServer server_;
  std::mutex mutex_;
  std::string seen_method_;
  std::string seen_body_;
  std::vector<std::pair<std::string, std::string>> seen_headers_;
};

http::Request get(std::string url, std::vector<http::Header> headers = {}) {
  http::Request request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  return request;
}

// Exactly two headers arrive: nothing beyond Host and Accept is added to a plain GET.
TEST_F(HttpRequestTest, PlainGetCarriesOnlyHostAndTheDefaultAccept) {
  record_requests("/plain");
  auto response = http::send(get(server_.url("/plain")));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "ok");
  EXPECT_THAT(seen_headers(),
              ElementsAre(Pair("Accept", "*/*"),
                          Pair("Host", fmt::format("127.0.0.1:{}", server_.port()))));
}

// The caller's Accept replaces the default one, so only one Accept header reaches the server.
TEST_F(HttpRequestTest, OwnHeadersGoOutAndReplaceTheDefaultAccept) {
  record_requests("/own");
  auto response = http::send(get(server_.url("/own"), {{"User-Agent", "Corvane-Updater"},
                                                       {"Accept", "application/vnd.github+json"}}));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_THAT(seen_headers(), ElementsAre(Pair("Accept", "application/vnd.github+json"),
                                          Pair("Host", fmt::format("127.0.0.1:{}", server_.port())),
                                          Pair("User-Agent", "Corvane-Updater")));
}

// The expected list holds no Expect header, so the 4000-byte body is sent without a 100-continue
// exchange.
TEST_F(HttpRequestTest, PostSendsItsBodyWithoutHeadersOfCurlsOwn) {
  record_requests("/post");
  http::Request request = get(server_.url("/post"), {{"Content-Type", "application/json"}});
  request.method = "POST";
  request.body = std::string(4000, 'x');  // large enough that curl would ask for 100-continue
  auto response = http::send(request);
  ASSERT_TRUE(response) << response.error().text;
  auto headers = seen_headers();
  // Locked only after seen_headers has returned, because seen_headers takes the same mutex itself
  // and std::mutex is not recursive.
  std::lock_guard lock(mutex_);
  EXPECT_EQ(seen_method_, "POST");
  EXPECT_EQ(seen_body_, request.body);
  EXPECT_THAT(headers, ElementsAre(Pair("Accept", "*/*"), Pair("Content-Length", "4000"),
                                   Pair("Content-Type", "application/json"),
                                   Pair("Host", fmt::format("127.0.0.1:{}", server_.port()))));
}

// A 404 is a successful result here, carrying its status, headers and body rather than an error.
TEST_F(HttpRequestTest, AnyStatusIsAnAnswerWithItsHeadersAndBody) {
  server_.routes().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_header("X-Reason", "gone fishing");
    response.set_content("<html>not here</html>", "text/html");
  });
  auto response = http::send(get(server_.url("/missing")));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->body, "<html>not here</html>");
  auto reason = std::find_if(response->headers.begin(), response->headers.end(),
                             [](const http::Header& h) { return h.name == "X-Reason"; });
  ASSERT_NE(reason, response->headers.end());
  EXPECT_EQ(reason->value, "gone fishing");
}

TEST_F(HttpRequestTest, ServerCertificateMustChainToATrustedCa) {
  server_.routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  http::set_client_settings(http::ClientSettings{});  // the system's store only
  auto untrusted = http::send(get(server_.url("/")));
  testing::use_test_ca();
  auto trusted = http::send(get(server_.url("/")));

  // The first send ran with default settings and failed the certificate check at the send step.
  // The second ran after use_test_ca and succeeded.
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().step, http::FailedStep::send);
  // server_.url() plus "/" matches the URL requested, server_.url("/").
  EXPECT_EQ(untrusted.error().text,
            fmt::format("error sending request for url ({}/)", server_.url()));
  ASSERT_TRUE(trusted) << trusted.error().text;
}

// /hop/N answers with `code` and a Location of /hop/N+1 until N reaches `hops`, then with the
// final answer.
void serve_hops(HttpsServer& server, int hops, int code) {
  // The number after /hop/ is the capture. With hops 2: /hop/0 redirects to /hop/1, which
  // redirects to /hop/2, which answers 203 with "arrived after 2".
  server.routes().Get(R"(/hop/(\d+))",
                      [hops, code](const httplib::Request& request, httplib::Response& response) {
                        const int n = std::stoi(request.matches[1]);
                        if (n < hops) {
                          response.status = code;
                          response.set_header("Location", fmt::format("/hop/{}", n + 1));
                          response.set_content("moved", "text/plain");
                        } else {
                          response.status = 203;
                          response.set_header("X-Final", "yes");
                          response.set_content(fmt::format("arrived after {}", n), "text/plain");
                        }
                      });
}

struct RedirectCase {
  const char* name;
  int hops;
  int code;
};

class HttpRedirectTest : public HttpRequestTest,
                         public ::testing::WithParamInterface<RedirectCase> {};

// Chains of one hop for each redirect code, and a chain of ten, all end at the 203 answer.
TEST_P(HttpRedirectTest, FollowsUpToTenInARowAndAnswersWithTheLast) {
  serve_hops(server_, GetParam().hops, GetParam().code);
  auto response = http::send(get(server_.url("/hop/0")));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 203);
  EXPECT_EQ(response->body, fmt::format("arrived after {}", GetParam().hops));
  EXPECT_TRUE(std::any_of(response->headers.begin(), response->headers.end(),
                          [](const http::Header& h) { return h.name == "X-Final"; }));
  // No Location header shows that the headers returned are those of the final answer, not of a
  // redirect.
  EXPECT_FALSE(std::any_of(response->headers.begin(), response->headers.end(),
                           [](const http::Header& h) { return h.name == "Location"; }));
}

INSTANTIATE_TEST_SUITE_P(Chains, HttpRedirectTest,
                         ::testing::Values(RedirectCase{"one_302", 1, 302},
                                           RedirectCase{"one_301", 1, 301},
                                           RedirectCase{"one_307", 1, 307},
                                           RedirectCase{"one_308", 1, 308},
                                           RedirectCase{"ten_in_a_row", 10, 302}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpRequestTest, FollowsARedirectFromPlainHttpToHttps) {
  HttpsServer plain(false);
  plain.routes().Get("/old", [this](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(server_.url("/new"));
  });
  server_.routes().Get("/new", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("secure", "text/plain");
  });
  auto response = http::send(get(plain.url("/old")));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->body, "secure");
}

// With 11 hops, ten redirects lead from /hop/0 to /hop/10. /hop/10 still redirects, and that
// eleventh redirect is refused, so the error names /hop/10.
TEST_F(HttpRequestTest, MoreThanTenRedirectsFailNamingTheLastUrlFetched) {
  serve_hops(server_, 11, 302);
  // /loop redirects to itself without end, so it hits the same limit and the error names /loop.
  server_.routes().Get("/loop", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/loop");
  });

  auto chain = http::send(get(server_.url("/hop/0")));
  auto loop = http::send(get(server_.url("/loop")));

  ASSERT_FALSE(chain);
  EXPECT_EQ(chain.error().step, http::FailedStep::send);
  EXPECT_EQ(chain.error().text,
            fmt::format("error following redirect for url ({})", server_.url("/hop/10")));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().text,
            fmt::format("error following redirect for url ({})", server_.url("/loop")));
}

// The redirect itself is followed; the failure is connecting to its target, so the error is a send
// error naming the dead URL.
TEST_F(HttpRequestTest, ARedirectToADeadServerNamesTheUrlItLedTo) {
  const std::string dead = fmt::format("https://127.0.0.1:{}/elsewhere", testing::unused_port());
  server_.routes().Get("/away", [dead](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(dead);
  });
  auto response = http::send(get(server_.url("/away")));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().step, http::FailedStep::send);
  EXPECT_EQ(response.error().text, fmt::format("error sending request for url ({})", dead));
}

}  // namespace
}  // namespace corvane
