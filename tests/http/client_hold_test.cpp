// How long requests share the parsed trust store, and many requests verifying against it at
// once.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "base/http_client.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::test_ca;

class ClientHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_test_ca();
    server_.routes().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
  }
  void TearDown() override { testing::use_test_ca(); }

  // Trusts only the CA in a file of the test's own, which the test can spoil.
  void trust_own_copy() {
    fs::copy_file(test_ca().ca_file, own_ca_);
    http::ClientSettings settings = http::client_settings();
    settings.extra_ca_file = own_ca_.string();
    http::set_client_settings(settings);
  }
  void spoil_own_copy() { testing::write_text(own_ca_, "not a certificate\n"); }

  std::string outcome() {
    http::Request request;
    request.url = server_.url("/ok");
    auto response = http::send(request);
    if (!response) return response.error().text;
    return response->body;
  }

  testing::TempDir dir_;
  fs::path own_ca_ = dir_ / "ca.pem";
  testing::HttpsServer server_;
};

// Within a hold the store parsed at its start serves every request; after it, the next request
// parses the files again (here: the spoilt extra CA, which fails it).
TEST_F(ClientHoldTest, AHoldKeepsTheStoreItParsedAndItsEndDropsIt) {
  trust_own_copy();
  {
    const http::ClientHold hold;
    spoil_own_copy();
    EXPECT_EQ(outcome(), "ok");
    EXPECT_EQ(outcome(), "ok");
  }
  EXPECT_EQ(outcome(), "builder error");
  fs::remove(own_ca_);
  fs::copy_file(test_ca().ca_file, own_ca_);
  EXPECT_EQ(outcome(), "ok") << "a request without a hold parses the store itself";
}

// The page's check and the automatic pass at once, with the shared store built and dropped
// while other requests verify against it.
TEST_F(ClientHoldTest, ManyConcurrentRequestsAllSucceed) {
  constexpr int threads = 16;
  constexpr int requests_each = 8;
  std::atomic<int> succeeded = 0;
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      std::optional<http::ClientHold> hold;
      if (t % 2 == 0) hold.emplace();
      for (int i = 0; i < requests_each; ++i) succeeded += outcome() == "ok";
    });
  }
  for (std::thread& thread : running) thread.join();
  EXPECT_EQ(succeeded, threads * requests_each);
}

}  // namespace
}  // namespace corvane
