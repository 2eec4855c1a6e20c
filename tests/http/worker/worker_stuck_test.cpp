// A network worker that stops answering holds the program no longer than the request's limits
// allow: it is ended, its request fails with the text of the step it was in, and the next request
// gets a new worker.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/http_client.hpp"
#include "net/network_worker.hpp"
#include "support/https_server.hpp"
#include "support/stalling_answers.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What a live worker is always heard within (a connection and a stall), and the program's grace.
constexpr auto silence_limit =
    testing::short_connect_limit + testing::short_stall_limit + std::chrono::seconds(5);

class WorkerStuckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_short_time_limits();
    server_.routes().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
  }
  void TearDown() override {
    testing::use_test_ca();
    net::use_network_worker(CORVANE_NET_WORKER);
  }

  // Each start of the worker goes through a script that notes its process id and then runs
  // `command`.
  void start_workers_as(const std::string& command) {
    testing::write_text(script_,
                        "#!/bin/sh\necho $$ >> '" + starts_.string() + "'\nexec " + command + "\n");
    fs::permissions(script_, fs::perms::owner_all);
    net::use_network_worker(script_);
  }
  std::vector<pid_t> starts() const {
    std::vector<pid_t> pids;
    std::istringstream lines(fs::exists(starts_) ? testing::read_text(starts_) : "");
    for (pid_t pid; lines >> pid;) pids.push_back(pid);
    return pids;
  }
  static bool is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

  testing::TempDir dir_;
  fs::path script_ = dir_ / "worker.sh";
  fs::path starts_ = dir_ / "starts";
  testing::HttpsServer server_;
  testing::Stalls stalls_;
};

// A worker that takes its requests and never says a word: the hold's start waits for it no
// longer than the grace, and each request no longer than the limits.
TEST_F(WorkerStuckTest, AWorkerThatNeverAnswersIsEndedAndItsRequestsFail) {
  start_workers_as("sleep 600");
  const std::string url = server_.url("/ok");
  http::Request request;
  request.url = url;
  {
    auto start = Clock::now();
    const http::ClientHold hold;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5) + testing::a_few_seconds);

    start = Clock::now();
    auto response = http::send(request);
    EXPECT_LT(Clock::now() - start, silence_limit + testing::a_few_seconds);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().step, http::FailedStep::send);
    EXPECT_EQ(response.error().text, "error sending request for url (" + url + ")");
  }
  ASSERT_EQ(starts().size(), 2u) << "the hold's worker was ended, and the request got another";
  for (pid_t pid : starts()) EXPECT_TRUE(is_gone(pid)) << pid;

  start_workers_as(std::string("'") + CORVANE_NET_WORKER + "' \"$@\"");
  auto response = http::send(request);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->body, "ok");
}

// A worker stopped while it runs a package's request (which has no limit on its whole), before
// the head of the answer or in its body.
TEST_F(WorkerStuckTest, AWorkerStoppedInTheMiddleIsEnded) {
  start_workers_as(std::string("'") + CORVANE_NET_WORKER + "' \"$@\"");
  server_.routes().Get("/no-answer", stalls_.no_answer());
  server_.routes().Get("/in-body",
                       stalls_.trickle(std::string(64, 'x'), std::chrono::milliseconds(100)));
  for (const bool in_body : {false, true}) {
    SCOPED_TRACE(in_body ? "in the body" : "before the head");
    testing::write_text(starts_, "");
    http::Request request;
    request.url = server_.url(in_body ? "/in-body" : "/no-answer");
    request.kind = http::RequestKind::package;
    request.body_limit = http::package_body_limit;
    std::thread stopper;
    if (in_body) {
      request.on_body_chunk = [&, stopped = false](std::string_view) mutable {
        if (!std::exchange(stopped, true)) ::kill(starts().at(0), SIGSTOP);
      };
    } else {
      stopper = std::thread([&] {
        while (starts().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(starts().at(0), SIGSTOP);
      });
    }

    const auto start = Clock::now();
    auto response = http::send(request);
    const auto took = Clock::now() - start;
    if (stopper.joinable()) stopper.join();

    ASSERT_FALSE(response);
    EXPECT_LT(took, silence_limit + testing::a_few_seconds);
    if (in_body) {
      EXPECT_EQ(response.error().step, http::FailedStep::body);
      EXPECT_EQ(response.error().text, "request or response body error");
    } else {
      EXPECT_EQ(response.error().step, http::FailedStep::send);
      EXPECT_EQ(response.error().text, "error sending request for url (" + request.url + ")");
    }
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_TRUE(is_gone(starts()[0]));

    http::Request next;
    next.url = server_.url("/ok");
    auto answered = http::send(next);
    ASSERT_TRUE(answered) << answered.error().text;
    EXPECT_EQ(answered->body, "ok");
  }
}

}  // namespace
}  // namespace corvane
