// The network worker's life: one per series of requests, gone once the series ends, replaced
// when it dies, and never holding anything of the program but its own sockets.
#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "base/http_client.hpp"
#include "net/network_worker.hpp"
#include "net/worker_wire.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class WorkerLifeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_test_ca();
    // The real worker, started through a script that notes each start's process id.
    testing::write_text(script_, "#!/bin/sh\necho $$ >> '" + starts_.string() + "'\nexec '" +
                                     std::string(CORVANE_NET_WORKER) + "' \"$@\"\n");
    fs::permissions(script_, fs::perms::owner_all);
    net::use_network_worker(script_);
    server_.routes().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
  }
  void TearDown() override {
    release_ = true;
    released_.notify_all();
    net::use_network_worker(CORVANE_NET_WORKER);
  }

  std::vector<pid_t> starts() const {
    std::vector<pid_t> pids;
    std::istringstream lines(fs::exists(starts_) ? testing::read_text(starts_) : "");
    for (pid_t pid; lines >> pid;) pids.push_back(pid);
    return pids;
  }
  static bool is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

  std::string outcome(const std::string& path = "/ok") {
    http::Request request;
    request.url = server_.url(path);
    auto response = http::send(request);
    return response ? response->body : response.error().text;
  }

  // A route that answers only when the test lets it: with its head and a first piece of body
  // (`head_first`), or with nothing at all.
  std::string add_held_route(bool head_first) {
    const std::string path = head_first ? "/held-in-body" : "/held";
    server_.routes().Get(path, [this, head_first](const httplib::Request&,
                                                  httplib::Response& response) {
      auto wait = [this] {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        arrivals_.notify_all();
        released_.wait_for(lock, std::chrono::seconds(30), [this] { return release_.load(); });
      };
      if (!head_first) wait();
      response.set_chunked_content_provider(
          "text/plain", [wait, head_first, sent = false](size_t, httplib::DataSink& sink) mutable {
            if (!sent) {
              sent = true;
              return sink.write("first", 5);
            }
            if (head_first) wait();
            sink.done();
            return true;
          });
    });
    return path;
  }
  void wait_for_arrival() {
    std::unique_lock lock(mutex_);
    arrivals_.wait(lock, [this] { return arrived_; });
  }

  testing::TempDir dir_;
  fs::path script_ = dir_ / "worker.sh";
  fs::path starts_ = dir_ / "starts";
  testing::HttpsServer server_;
  std::mutex mutex_;
  std::condition_variable arrivals_;
  std::condition_variable released_;
  bool arrived_ = false;
  std::atomic<bool> release_ = false;
};

TEST_F(WorkerLifeTest, AHoldKeepsOneWorkerForItsRequestsAndItsEndEndsIt) {
  {
    const http::ClientHold hold;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(outcome(), "ok");
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_FALSE(is_gone(starts()[0]));
  }
  EXPECT_TRUE(is_gone(starts()[0])) << "the worker ended and was reaped with the hold";

  EXPECT_EQ(outcome(), "ok");
  ASSERT_EQ(starts().size(), 2u) << "a request without a hold starts a worker of its own";
  EXPECT_TRUE(is_gone(starts()[1]));
}

TEST_F(WorkerLifeTest, AWorkerThatCannotStartFailsEachRequestToSend) {
  net::use_network_worker(dir_ / "missing");
  const std::string url = server_.url("/ok");
  EXPECT_EQ(outcome(), "error sending request for url (" + url + ")");
  const http::ClientHold hold;
  EXPECT_EQ(outcome(), "error sending request for url (" + url + ")");
}

// The worker killed while the server holds the answer: before the head the request failed to
// send, after the head and a first piece of body the body failed. The hold's next request gets a
// new worker.
TEST_F(WorkerLifeTest, AWorkerThatDiesFailsItsRequestAndTheNextOneGetsAnother) {
  for (const bool head_first : {false, true}) {
    SCOPED_TRACE(head_first ? "after the head" : "before the head");
    testing::write_text(starts_, "");
    arrived_ = false;
    const std::string path = add_held_route(head_first);
    const http::ClientHold hold;
    http::Request request;
    request.url = server_.url(path);
    std::thread killer;
    if (head_first) {
      request.on_body_chunk = [&](std::string_view) { ::kill(starts().at(0), SIGKILL); };
    } else {
      killer = std::thread([&] {
        wait_for_arrival();
        ::kill(starts().at(0), SIGKILL);
      });
    }
    auto response = http::send(request);
    if (killer.joinable()) killer.join();
    ASSERT_FALSE(response);
    if (head_first) {
      EXPECT_EQ(response.error().step, http::FailedStep::body);
      EXPECT_EQ(response.error().text, "request or response body error");
      EXPECT_EQ(response.error().status, 200);
    } else {
      EXPECT_EQ(response.error().step, http::FailedStep::send);
      EXPECT_EQ(response.error().text, "error sending request for url (" + request.url + ")");
    }
    EXPECT_EQ(outcome(), "ok");
    EXPECT_EQ(starts().size(), 2u);
  }
}

// What a program that dies leaves the worker: its control socket closes. The worker ends at
// once, even with a request of that program's still waiting for its server.
TEST_F(WorkerLifeTest, TheWorkerEndsWhenItsControlSocketCloses) {
  add_held_route(false);
  int control[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control), 0);
  const pid_t worker = ::fork();
  ASSERT_GE(worker, 0);
  if (worker == 0) {
    ::dup2(control[1], 3);
    ::execl(CORVANE_NET_WORKER, CORVANE_NET_WORKER, "--control-fd", "3", nullptr);
    ::_exit(127);
  }
  ::close(control[1]);
  // A request that the server holds, sent the way the program sends one.
  int channel[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
  ASSERT_TRUE(net::pass_descriptor(control[0], channel[1]));
  ::close(channel[1]);
  http::Request request;
  request.url = server_.url("/held");
  ASSERT_TRUE(net::write_frame(channel[0], net::FrameKind::request,
                               net::encode_request(http::client_settings(), request)));
  wait_for_arrival();

  ::close(control[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(worker, &status, 0), worker);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(net::read_frame(channel[0])) << "the request ended unanswered";
  ::close(channel[0]);
}

// None of the program's own descriptors (files, sockets, pipes, and its end of the control
// socket) passes to the worker, not even one that a library left open across exec; it gets its
// control socket besides what the program got from its own parent.
TEST_F(WorkerLifeTest, TheWorkerHoldsNoDescriptorOfTheProgram) {
  auto targets_of = [this](const std::string& process) {
    std::set<std::string> targets;
    for (const auto& entry : fs::directory_iterator("/proc/" + process + "/fd")) {
      std::error_code error;
      const std::string target = fs::read_symlink(entry.path(), error).string();
      // Sockets and pipes are named by their own inode, files here by their path in this test.
      if (target.starts_with("socket:") || target.starts_with("pipe:") ||
          target.starts_with(dir_.path().string()))
        targets.insert(target);
    }
    return targets;
  };
  const std::set<std::string> inherited = targets_of("self");
  const int file = ::open((dir_ / "programs-own").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  int sockets[2];
  int pipe_ends[2];
  ASSERT_GE(file, 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  const int inheritable = ::open((dir_ / "left-open").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(inheritable, 0);

  const http::ClientHold hold;
  ASSERT_EQ(starts().size(), 1u);
  std::set<std::string> programs_own;
  for (const std::string& target : targets_of("self"))
    if (!inherited.contains(target)) programs_own.insert(target);
  const std::set<std::string> workers = targets_of(std::to_string(starts()[0]));
  for (int fd : {file, sockets[0], sockets[1], pipe_ends[0], pipe_ends[1], inheritable})
    ::close(fd);
  EXPECT_GE(programs_own.size(), 6u) << "two files, two sockets, a pipe, the control end";
  EXPECT_TRUE(programs_own.contains((dir_ / "left-open").string()));
  for (const std::string& target : workers) EXPECT_FALSE(programs_own.contains(target)) << target;
  std::error_code error;
  EXPECT_TRUE(fs::read_symlink(fmt::format("/proc/{}/fd/3", starts()[0]), error)
                  .string()
                  .starts_with("socket:"))
      << "the control socket";
}

}  // namespace
}  // namespace corvane
