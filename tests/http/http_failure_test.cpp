// Requests that fail: unusable URLs, dead or misbehaving servers, and the stall and connect limits.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "base/http_client.hpp"
#include "support/https_server.hpp"
#include "support/local_ports.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;

// Both the connect limit and the stall limit are set to this in SetUp, so every timeout case fails
// within a fraction of a second. The trickle test pauses a third of it (100ms) between pieces, so
// no single pause reaches the limit.
constexpr auto short_limit = 300ms;

// Builds a request with only the URL set; every other field keeps the default of http::Request.
http::Request get(std::string url) {
  http::Request request;
  request.url = std::move(url);
  return request;
}

class HttpFailureTest : public ::testing::Test {
 protected:
  // Trusts the test CA and shortens both limits before each test. The catch-all route counts every
  // request that reaches the shared server, so hits_ staying at 0 shows a request was refused
  // before anything was sent.
  void SetUp() override {
    testing::use_test_ca();
    http::ClientSettings settings = http::client_settings();
    settings.connect_limit = short_limit;
    settings.stall_limit = short_limit;
    http::set_client_settings(settings);
    server_.routes().Get("/.*", [this](const httplib::Request&, httplib::Response& response) {
      ++hits_;
      response.set_content("ok", "text/plain");
    });
  }
  void TearDown() override { testing::use_test_ca(); }

  HttpsServer server_;
  // Atomic because the route handler runs on a server thread while the test thread reads the
  // count.
  std::atomic<int> hits_ = 0;
};

// The parameter is a URL pattern in which "{}" becomes the shared server's port, so the malformed
// URLs that carry a port point at a live listener that would count any request.
class HttpBuilderErrorTest : public HttpFailureTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(HttpBuilderErrorTest, UnusableUrlFailsBeforeAnyConnection) {
  // fmt::runtime is needed because the pattern is not known at compile time; patterns without "{}"
  // leave the port argument unused.
  const std::string url = fmt::format(fmt::runtime(GetParam()), server_.port());
  auto response = http::send(get(url));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().step, http::FailedStep::send);
  EXPECT_EQ(response.error().text, "builder error");
  // The route matches every path, so zero hits shows that no request arrived for any of these
  // URLs.
  EXPECT_EQ(hits_, 0);
}

INSTANTIATE_TEST_SUITE_P(Urls, HttpBuilderErrorTest,
                         ::testing::Values("", "   ", "not a url", "/addons.json",
                                           "127.0.0.1:{}/addons.json",
                                           "ftp://127.0.0.1:{}/addons.json", "file:///etc/hostname",
                                           "https://", "https://127.0.0.1:{}/a b",
                                           "mailto:someone@127.0.0.1"));

// A DELETE to a live URL fails with the same builder error and never reaches the server.
TEST_F(HttpFailureTest, OnlyGetAndPostAreSent) {
  http::Request request = get(server_.url("/x"));
  request.method = "DELETE";
  auto response = http::send(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text, "builder error");
  EXPECT_EQ(hits_, 0);
}

// A server misbehaving in one way; `release` ends handlers that would otherwise wait.
struct Misbehaviour {
  const char* name;
  // Prepares whichever of the two servers the case needs and returns the URL to request. Handlers
  // it installs may copy `release` and stop waiting once it is set.
  std::function<std::string(HttpsServer& tls, HttpsServer& plain,
                            std::shared_ptr<std::atomic<bool>> release)>
      serve;
  http::FailedStep step;
  // When this is false, the test instead expects the body error text with status 200.
  bool names_url;  // the text is "error sending request for url (URL)"
};

// Polls every 10ms for at most 300 rounds, so a handler waits about three seconds at most even if
// release is never set.
void wait_for(const std::shared_ptr<std::atomic<bool>>& release) {
  for (int i = 0; i < 300 && !*release; ++i) std::this_thread::sleep_for(10ms);
}

const Misbehaviour misbehaviours[] = {
    {"port_closed",
     [](HttpsServer&, HttpsServer&, auto) {
       // Nothing listens on this port, so the connection itself is refused.
       return fmt::format("https://127.0.0.1:{}/file", testing::unused_port());
     },
     http::FailedStep::send, true},
    {"tls_handshake_never_answered_hits_connect_limit",
     [](HttpsServer&, HttpsServer&, auto) {
       // Static so the listener is still open when the request is sent, after serve has returned.
       static testing::SilentListener silent;
       return silent.url("/file");
     },
     http::FailedStep::send, true},
    {"plain_http_server_behind_https_url",
     [](HttpsServer&, HttpsServer& plain, auto) {
       // A TLS client meets a plain-HTTP server on this port, so the handshake cannot succeed.
       return "https://127.0.0.1:" + std::to_string(plain.port()) + "/file";
     },
     http::FailedStep::send, true},
    {"head_never_sent_hits_stall_limit",
     [](HttpsServer& tls, HttpsServer&, auto release) {
       // Holds back the status line and headers until release is set, long past the 300ms stall
       // limit.
       tls.routes().Get("/file", [release](const httplib::Request&, httplib::Response& response) {
         wait_for(release);
         response.set_content("late", "text/plain");
       });
       return tls.url("/file");
     },
     http::FailedStep::send, true},
    {"body_shorter_than_content_length",
     [](HttpsServer& tls, HttpsServer&, auto) {
       tls.routes().Get("/file", [](const httplib::Request&, httplib::Response& response) {
         // Declares 100 bytes but writes 10, then returns false on the next call to end the
         // response. The status 200 head has already gone out, so the failure is at the body step.
         response.set_content_provider(
             100, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
               if (offset > 0) return false;  // closes the connection after the first ten bytes
               sink.write("[1,2,3,4,5", 10);
               return true;
             });
       });
       return tls.url("/file");
     },
     http::FailedStep::body, false},
    {"body_stalls_hits_stall_limit",
     [](HttpsServer& tls, HttpsServer&, auto release) {
       tls.routes().Get("/file", [release](const httplib::Request&, httplib::Response& response) {
         response.set_content_provider(100, "application/json",
                                       [release](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call sends 10 bytes; the second waits for
                                         // release before ending, so the body stops part way for
                                         // longer than the stall limit.
                                         if (offset > 0) {
                                           wait_for(release);
                                           return false;
                                         }
                                         sink.write("[1,2,3,4,5", 10);
                                         return true;
                                       });
       });
       return tls.url("/file");
     },
     http::FailedStep::body, false},
};

class HttpMisbehaviourTest : public HttpFailureTest,
                             public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(HttpMisbehaviourTest, FailsWithTheStepThatBroke) {
  HttpsServer tls;
  HttpsServer plain(false);
  // Shared so handlers on server threads that copied it keep it alive however long they run.
  auto release = std::make_shared<std::atomic<bool>>(false);
  const std::string url = GetParam().serve(tls, plain, release);

  // release is set only once send has returned, so any handler still waiting returns at once
  // instead of after its three-second poll.
  auto response = http::send(get(url));
  *release = true;

  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().step, GetParam().step);
  // Only body failures come after a head was received, so only they carry a status to check.
  if (GetParam().names_url) {
    EXPECT_EQ(response.error().text, fmt::format("error sending request for url ({})", url));
  } else {
    EXPECT_EQ(response.error().text, "request or response body error");
    EXPECT_EQ(response.error().status, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, HttpMisbehaviourTest, ::testing::ValuesIn(misbehaviours),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpFailureTest, APackageThatKeepsMovingHasNoTotalLimit) {
  // Each pause is below the stall limit and brings the stall rule's kibibyte; together they last
  // well beyond the limit.
  const std::string piece(1024, 'x');
  // Eight 1 KiB pieces, seven of them after a 100ms pause: about 700ms in total, more than twice
  // the 300ms stall limit.
  HttpsServer trickling;
  trickling.routes().Get("/trickle", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(8 * piece.size(), "text/plain",
                                  [&](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset > 0) std::this_thread::sleep_for(short_limit / 3);
                                    sink.write(piece.data(), piece.size());
                                    return true;
                                  });
  });
  http::Request request = get(trickling.url("/trickle"));
  // Marked as a package request; success here shows this kind has no overall time limit while data
  // keeps arriving.
  request.kind = http::RequestKind::package;
  auto response = http::send(request);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->body.size(), 8 * piece.size());
}

}  // namespace
}  // namespace corvane
