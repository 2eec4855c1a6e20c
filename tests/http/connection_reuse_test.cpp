// A hold's requests go out on the connections its series has open: one per host, kept until the
// hold ends, replaced when the server has closed it, and never lent to another hold.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/http_client.hpp"
#include "engine/fake_services.hpp"
#include "engine/update_check.hpp"
#include "settings/config_file.hpp"
#include "support/https_server.hpp"
#include "support/tcp_relay.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Pair;

// Servers keep a connection for many requests, as real ones do (cpp-httplib's default is five).
void keep_connections(testing::HttpsServer& server) {
  server.routes().set_keep_alive_max_count(1000);
}

std::string outcome(const std::string& url, const std::string& method = "GET") {
  http::Request request;
  request.method = method;
  request.url = url;
  if (method == "POST") request.body = "report";
  auto response = http::send(request);
  return response ? response->body : response.error().text;
}

class ConnectionReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_test_ca();
    for (testing::HttpsServer* server : {&first_, &second_}) {
      keep_connections(*server);
      auto ok = [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
      };
      server->routes().Get("/ok", ok);
      server->routes().Post("/ok", ok);
    }
  }

  testing::HttpsServer first_;
  testing::HttpsServer second_;
};

// The page's check: the catalogue and every add-on's version file, all on one host, on one
// connection, each request with the same few headers as ever.
TEST(ConnectionReuseCheckTest, ACheckOverManyAddonsOnOneHostOpensOneConnection) {
  constexpr int addon_count = 12;
  testing::TempDir home;
  testing::TempDir games;
  ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  testing::write_text(games / "_retail_" / ".flavor.info", "wow");
  const auto addons = games / "_retail_" / "Interface" / "AddOns";
  std::filesystem::create_directories(addons);
  AppConfig config;
  config.addons_path = addons.string();
  ASSERT_TRUE(write_config(config_path(), config));

  testing::FakeServices services;
  keep_connections(services.server());
  std::vector<std::string> entries;
  for (int i = 0; i < addon_count; ++i) {
    const std::string path = fmt::format("/v/a{}.json", i);
    entries.push_back(
        fmt::format(R"({{"id":"a{0}","name":"Addon {0}","author":"Someone","source":"netlify",)"
                    R"("version_url":"{1}","toc_folder":"A{0}"}})",
                    i, services.url(path)));
    services.answer(path, {.body = R"({"version":"1.1","download_url":"https://example.org/a.zip",)"
                                   R"("patch_notes":""})"});
  }
  services.catalogue(fmt::format("[{}]", fmt::join(entries, ",")));

  auto result = check_all_addons(services.endpoints());
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->statuses.size(), static_cast<std::size_t>(addon_count));
  EXPECT_EQ(result->statuses.back().latest_version, "1.1");
  EXPECT_EQ(services.server().handshakes().connections, 1);
  const auto seen = services.seen();
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(addon_count + 1));
  const std::string host = fmt::format("127.0.0.1:{}", services.server().port());
  EXPECT_THAT(seen, Each(Field(&testing::SeenRequest::headers,
                               ElementsAre(Pair("Accept", "*/*"), Pair("Host", host)))));
}

// The automatic pass holds the client and its check holds it again: one series.
TEST_F(ConnectionReuseTest, AHoldInsideAnotherOnItsThreadSharesItsConnections) {
  {
    const http::ClientHold pass;
    EXPECT_EQ(outcome(first_.url("/ok")), "ok");
    {
      const http::ClientHold check;
      EXPECT_EQ(outcome(first_.url("/ok")), "ok");
    }
    EXPECT_EQ(outcome(first_.url("/ok")), "ok") << "the inner hold's end left them open";
  }
  EXPECT_EQ(first_.handshakes().connections, 1);
}

// A hold living on a thread of its own, which sends there when asked and ends when told.
class HoldOnItsOwnThread {
 public:
  HoldOnItsOwnThread()
      : thread_([this] {
          const http::ClientHold hold;
          while (true) {
            auto url = next_.get_future().get();
            if (!url) return;
            next_ = {};
            std::promise<std::string> answered = std::exchange(answer_, {});
            answered.set_value(outcome(*url));
          }
        }) {}
  HoldOnItsOwnThread(const HoldOnItsOwnThread&) = delete;
  HoldOnItsOwnThread& operator=(const HoldOnItsOwnThread&) = delete;
  ~HoldOnItsOwnThread() { end(); }

  std::string outcome_of(const std::string& url) {
    auto answered = answer_.get_future();
    next_.set_value(url);
    return answered.get();
  }
  // Returns once the hold has ended.
  void end() {
    if (!thread_.joinable()) return;
    next_.set_value(std::nullopt);
    thread_.join();
  }

 private:
  std::promise<std::optional<std::string>> next_;
  std::promise<std::string> answer_;
  std::thread thread_;
};

// Two holds at once (the page's check and the automatic pass), one after the other, and a
// request without a hold: each opens its own, and a hold's end closes only its own.
TEST_F(ConnectionReuseTest, HoldsNeverShareAConnectionAndEachEndClosesItsOwn) {
  testing::TcpRelay relay(first_.port());
  const std::string url = relay.url("/ok");
  std::optional<http::ClientHold> hold;
  hold.emplace();
  EXPECT_EQ(outcome(url), "ok");
  HoldOnItsOwnThread other;
  EXPECT_EQ(other.outcome_of(url), "ok");
  EXPECT_EQ(other.outcome_of(url), "ok");
  EXPECT_EQ(outcome(url), "ok");
  EXPECT_EQ(relay.accepted(), 2);

  std::thread([&] { EXPECT_EQ(outcome(url), "ok"); }).join();
  EXPECT_EQ(relay.accepted(), 3) << "a request on another thread, outside every hold";
  EXPECT_TRUE(relay.wait_for_open(2)) << "and its connection closed with it";

  hold.reset();
  EXPECT_TRUE(relay.wait_for_open(1)) << "this hold's connection closed, the other's open";
  EXPECT_EQ(other.outcome_of(url), "ok");
  EXPECT_EQ(relay.accepted(), 3);
  other.end();
  EXPECT_TRUE(relay.wait_for_open(0));

  const http::ClientHold next;
  EXPECT_EQ(outcome(url), "ok");
  EXPECT_EQ(relay.accepted(), 4) << "a new hold starts on a connection of its own";
  EXPECT_EQ(first_.handshakes().connections, 4);
}

// The server hung up on the kept connection between two requests of the series: the next one
// goes out on a new connection, resuming the TLS session, and the caller sees no failure.
TEST_F(ConnectionReuseTest, AConnectionTheServerClosedMeanwhileIsReplacedWithoutAFailure) {
  for (const std::string method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    testing::HttpsServer server;
    keep_connections(server);
    server.routes().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
    server.routes().Post("/ok", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("got " + request.body, "text/plain");
    });
    const std::string expected = method == "GET" ? "ok" : "got report";
    testing::TcpRelay relay(server.port());
    const http::ClientHold hold;
    EXPECT_EQ(outcome(relay.url("/ok"), method), expected);
    relay.cut_connections();
    EXPECT_EQ(outcome(relay.url("/ok"), method), expected);
    EXPECT_EQ(outcome(relay.url("/ok"), method), expected);
    EXPECT_EQ(relay.accepted(), 2);
    EXPECT_EQ(server.handshakes().connections, 2);
    EXPECT_EQ(server.handshakes().resumed, 1);
  }
}

// A redirect to another host leaves the series a connection there, which its next request to
// that host uses; the first host's stays open too.
TEST_F(ConnectionReuseTest, ARedirectToAnotherHostOpensAConnectionThereAndKeepsIt) {
  first_.routes().Get("/moved", [this](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(second_.url("/ok"));
  });
  const http::ClientHold hold;
  EXPECT_EQ(outcome(first_.url("/moved")), "ok");
  EXPECT_EQ(second_.handshakes().connections, 1);
  EXPECT_EQ(outcome(second_.url("/ok")), "ok");
  EXPECT_EQ(outcome(first_.url("/moved")), "ok");
  EXPECT_EQ(first_.handshakes().connections, 1);
  EXPECT_EQ(second_.handshakes().connections, 1);
}

}  // namespace
}  // namespace corvane
