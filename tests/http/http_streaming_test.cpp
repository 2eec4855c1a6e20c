// The optional listeners of a request (the head, each body chunk) and the https-only switch.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/http_client.hpp"
#include "support/https_server.hpp"

namespace corvane {
namespace {

using testing::HttpsServer;

class HttpStreamingTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_test_ca(); }

  // Records what the listeners of `request` were told.
  struct Heard {
    // One entry per on_head call: the status, plus the announced length, which is empty when the
    // answer gives none, as with a chunked body.
    std::vector<std::pair<int, std::optional<std::uint64_t>>> heads;
    // Each body piece in the order on_body_chunk received it; joined() puts them back together for
    // comparison.
    std::vector<std::string> chunks;
  };
  // Both listeners capture `heard` by reference, so `heard` must outlive every send of the
  // returned request; each test keeps it on its own stack for that reason.
  http::Request listened(std::string url, Heard& heard) {
    http::Request request;
    request.url = std::move(url);
    request.on_head = [&heard](int status, std::optional<std::uint64_t> length) {
      heard.heads.emplace_back(status, length);
    };
    // The view is turned into an owned std::string at once, since nothing here promises the viewed
    // bytes stay valid after the listener returns.
    request.on_body_chunk = [&heard](std::string_view chunk) { heard.chunks.emplace_back(chunk); };
    return request;
  }

  static std::string joined(const std::vector<std::string>& chunks) {
    std::string all;
    for (const auto& chunk : chunks) all += chunk;
    return all;
  }

  HttpsServer server_;
};

TEST_F(HttpStreamingTest, HeadCarriesTheContentLengthAndChunksMakeUpTheBody) {
  // 300000 bytes, large enough that the test expects the body to reach the listener in more than
  // one piece.
  const std::string content(300000, 'x');
  server_.routes().Get("/file", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(content, "application/octet-stream");
  });
  Heard heard;
  auto response = http::send(listened(server_.url("/file"), heard));
  ASSERT_TRUE(response) << response.error().text;
  ASSERT_EQ(heard.heads.size(), 1u);
  EXPECT_EQ(heard.heads[0], std::make_pair(200, std::optional<std::uint64_t>(content.size())));
  // More than one chunk shows the body is streamed, and the checks below show that streaming still
  // leaves the whole body in response->body as well.
  EXPECT_GT(heard.chunks.size(), 1u);
  EXPECT_EQ(joined(heard.chunks), content);
  EXPECT_EQ(response->body, content);
}

TEST_F(HttpStreamingTest, ChunkedAnswerHasNoContentLength) {
  server_.routes().Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
    // A chunked provider sends no Content-Length, so the head must report an empty optional rather
    // than 3.
    response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
      sink.write("abc", 3);
      sink.done();
      return true;
    });
  });
  Heard heard;
  auto response = http::send(listened(server_.url("/chunked"), heard));
  ASSERT_TRUE(response) << response.error().text;
  ASSERT_EQ(heard.heads.size(), 1u);
  EXPECT_EQ(heard.heads[0], std::make_pair(200, std::optional<std::uint64_t>()));
  EXPECT_EQ(joined(heard.chunks), "abc");
}

TEST_F(HttpStreamingTest, OnlyTheFinalAnswerIsHeardNotTheRedirectBeforeIt) {
  server_.routes().Get("/old", [this](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(server_.url("/new"));
    // The redirect carries a body of its own; the listeners must hear neither its head nor
    // "redirect body".
    response.set_content("redirect body", "text/plain");
  });
  server_.routes().Get("/new", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("gone", "text/plain");
  });
  Heard heard;
  auto response = http::send(listened(server_.url("/old"), heard));
  ASSERT_TRUE(response) << response.error().text;
  ASSERT_EQ(heard.heads.size(), 1u);
  // A single head, from the final 404: 4 is the length of "gone", and a 404 still counts as an
  // answer, not a failure.
  EXPECT_EQ(heard.heads[0], std::make_pair(404, std::optional<std::uint64_t>(4)));
  EXPECT_EQ(joined(heard.chunks), "gone");
}

TEST_F(HttpStreamingTest, HttpsOnlyRefusesPlainHttpAndRedirectsToIt) {
  HttpsServer plain(false);
  plain.routes().Get("/x", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("plain", "text/plain");
  });
  server_.routes().Get("/down", [&plain](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(plain.url("/x"));
  });

  http::Request direct;
  direct.url = plain.url("/x");
  direct.https_only = true;
  http::Request redirected;
  redirected.url = server_.url("/down");
  redirected.https_only = true;

  // The plain URL asked for directly is refused before any sending ("builder error"), while the
  // same URL reached by redirect fails with the redirect text naming it.
  auto refused = http::send(direct);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "builder error");
  auto downgraded = http::send(redirected);
  ASSERT_FALSE(downgraded);
  EXPECT_EQ(downgraded.error().text,
            fmt::format("error following redirect for url ({})", plain.url("/x")));
  // Clearing the switch on the very same request lets it through, so the refusal came from
  // https_only and not from the plain server.
  direct.https_only = false;
  EXPECT_TRUE(http::send(direct));
}

}  // namespace
}  // namespace corvane
