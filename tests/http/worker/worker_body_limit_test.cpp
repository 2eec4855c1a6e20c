// The network worker keeps a request's body limit itself: it stops reading an endless body at
// the limit, passes no more than the limit to the program, and holds no more than it meanwhile.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/http_client.hpp"
#include "net/worker_wire.hpp"
#include "support/endless_body.hpp"
#include "support/https_server.hpp"
#include "support/peak_memory.hpp"

namespace corvane {
namespace {

// The worker started as the program starts it, spoken to frame by frame.
class RawWorker {
 public:
  RawWorker() {
    int control[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(control[1], 3);
      ::execl(CORVANE_NET_WORKER, CORVANE_NET_WORKER, "--control-fd", "3", nullptr);
      ::_exit(127);
    }
    ::close(control[1]);
    control_ = control[0];
  }
  RawWorker(const RawWorker&) = delete;
  RawWorker& operator=(const RawWorker&) = delete;
  ~RawWorker() {
    ::close(control_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  pid_t pid() const { return pid_; }

  // The program's end of a new request socket.
  int channel() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    const bool passed = net::pass_descriptor(control_, ends[1]);
    ::close(ends[1]);
    if (passed) return ends[0];
    ::close(ends[0]);
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
};

TEST(WorkerBodyLimit, TheWorkerSendsAndHoldsNoMoreThanTheLimit) {
  constexpr std::uint64_t limit = 64u << 20;
  testing::use_test_ca();
  testing::HttpsServer server;
  server.routes().Get("/endless", testing::endless_body());
  RawWorker worker;
  ASSERT_GT(worker.pid(), 0);
  {
    // As a hold does: the worker parses its trust store before the watch begins.
    const int fd = worker.channel();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(net::write_frame(fd, net::FrameKind::prepare,
                                 net::encode_settings(http::client_settings())));
    ASSERT_TRUE(net::read_frame(fd));
    ::close(fd);
  }
  const testing::PeakMemory peak(worker.pid());

  const int fd = worker.channel();
  ASSERT_GE(fd, 0);
  http::Request request;
  request.url = server.url("/endless");
  request.body_limit = limit;
  ASSERT_TRUE(net::write_frame(fd, net::FrameKind::request,
                               net::encode_request(http::client_settings(), request)));
  std::uint64_t passed = 0;
  std::optional<http::Failure> failure;
  while (auto frame = net::read_frame(fd)) {
    if (frame->kind == net::FrameKind::chunk) passed += frame->payload.size();
    if (frame->kind == net::FrameKind::failure) failure = net::decode_failure(frame->payload);
  }
  ::close(fd);

  EXPECT_LE(passed, limit);
  EXPECT_GT(passed, limit - (1u << 20)) << "it was cut at the limit, not before";
  ASSERT_TRUE(failure) << "the request ends in a failure frame";
  EXPECT_EQ(failure->step, http::FailedStep::body);
  EXPECT_EQ(failure->text, "request or response body error");
  EXPECT_TRUE(peak.rose_at_most(limit + testing::memory_slack));
  EXPECT_EQ(::kill(worker.pid(), 0), 0) << "the worker goes on";
}

}  // namespace
}  // namespace corvane
