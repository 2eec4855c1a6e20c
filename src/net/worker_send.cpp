// `http::send` and `http::ClientHold` through the network worker. The program and the worker
// share a control socket, over which the program passes the worker one new stream socket per
// request (SCM_RIGHTS); each request then has its socket to itself, so overlapping requests
// need no bookkeeping on either side. A hold's requests name its series, whose connections the
// worker keeps open until the hold ends. The program waits for the worker no longer than the
// request's own limits allow; a worker that lets that pass is ended.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/file_descriptor.hpp"
#include "base/http_client.hpp"
#include "base/spawn_attributes.hpp"
#include "net/network_worker.hpp"
#include "net/worker_wire.hpp"

extern char** environ;

namespace corvane::net {
namespace {

constexpr int worker_control_fd = 3;
using Clock = std::chrono::steady_clock;

// How long a worker whose control socket has closed may take to end before it is killed.
constexpr auto worker_end_limit = std::chrono::seconds(5);
// How much longer than a request's own limits the program waits for the worker, and how long it
// waits for what needs no network (a hold's start and end): room for a loaded machine. A live
// worker is heard within it, so one that lets it pass has stopped answering.
constexpr auto worker_grace = std::chrono::seconds(5);

// One running worker process and the program's end of its control socket.
class Worker {
 public:
  Worker(pid_t pid, int control) : pid_(pid), control_(control) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // The worker ends once its control socket closes; one that does not is killed.
  ~Worker() {
    ::close(control_);
    const auto deadline = std::chrono::steady_clock::now() + worker_end_limit;
    while (true) {
      const pid_t ended = ::waitpid(pid_, nullptr, WNOHANG);
      if (ended == pid_ || (ended < 0 && errno != EINTR)) return;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  // The program's end of a new socket whose other end the worker now serves; -1 when the worker
  // cannot take it.
  int open_channel() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    const bool passed = pass_descriptor(control_, ends[1]);
    ::close(ends[1]);
    if (!passed) {
      ::close(ends[0]);
      broken = true;
      return -1;
    }
    return ends[0];
  }

  // Ends a worker that has stopped answering: its requests fail, and the next request starts
  // another. The process is reaped when the last of its requests has let go of it.
  void end() {
    broken = true;
    ::kill(pid_, SIGKILL);
  }

  // Set once the worker has failed a request by going away: the next request starts another.
  std::atomic<bool> broken = false;

 private:
  pid_t pid_;
  int control_;
};

std::shared_ptr<Worker> start_worker(const std::filesystem::path& executable) {
  if (executable.empty()) return nullptr;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], worker_control_fd);
  // Nothing else: not even what a library of this process left open across exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, worker_control_fd + 1);
  // The worker starts with no signal blocked or ignored, whatever this thread's mask is.
  const CleanSignalAttributes attributes;

  std::string program = executable.string();
  std::string fd_text = std::to_string(worker_control_fd);
  char control_flag[] = "--control-fd";
  char* argv[] = {program.data(), control_flag, fd_text.data(), nullptr};
  pid_t pid = -1;
  const int failed =
      ::posix_spawn(&pid, program.c_str(), &actions, attributes.get(), argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (failed != 0) {
    ::close(ends[0]);
    return nullptr;
  }
  return std::make_shared<Worker>(pid, ends[0]);
}

// What a series of overlapping requests and holds shares: the worker they run in.
class Session {
 public:
  explicit Session(std::filesystem::path executable) : executable_(std::move(executable)) {}

  // The session's worker, started when there is none yet or the last one went away.
  std::shared_ptr<Worker> worker() {
    std::lock_guard lock(mutex_);
    if (!worker_ || worker_->broken) worker_ = start_worker(executable_);
    return worker_;
  }

  // The worker that runs now, if any; none is started for it.
  std::shared_ptr<Worker> running_worker() {
    std::lock_guard lock(mutex_);
    if (worker_ && worker_->broken) return nullptr;
    return worker_;
  }

 private:
  std::mutex mutex_;
  const std::filesystem::path executable_;
  std::shared_ptr<Worker> worker_;
};

struct SharedState {
  std::mutex mutex;
  std::filesystem::path executable;
  std::weak_ptr<Session> session;
};

SharedState& shared_state() {
  static SharedState state;
  return state;
}

std::shared_ptr<Session> current_session() {
  SharedState& state = shared_state();
  std::lock_guard lock(state.mutex);
  if (auto session = state.session.lock()) return session;
  auto session = std::make_shared<Session>(state.executable);
  state.session = session;
  return session;
}

// A socket to the session's worker, with the worker it belongs to; a worker that cannot take
// one is replaced once.
struct Channel {
  std::shared_ptr<Worker> worker;
  int fd = -1;
};

Channel open_channel(Session& session) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto worker = session.worker();
    if (!worker) break;
    if (const int fd = worker->open_channel(); fd >= 0) return Channel{std::move(worker), fd};
  }
  return {};
}

// The series of this thread's hold, 0 outside every hold (see ClientHold).
thread_local std::uint64_t current_series = 0;

// The one answer of the worker to a hold's prepare or release frame, within the grace; a worker
// that does not give it is ended.
void await_reply(Worker& worker, int fd) {
  bool late = false;
  if (!read_frame_until(fd, Clock::now() + worker_grace, late) && late) worker.end();
}

std::expected<http::Response, http::Failure> exchange(Session& session,
                                                      const http::Request& request) {
  Channel channel = open_channel(session);
  if (channel.fd < 0) return std::unexpected(http::send_failure(request.url));
  const FileDescriptor fd(channel.fd);

  // A live worker sends something at least once a connection and a stall, and answers a request
  // with a limit on its whole within it.
  const http::ClientSettings settings = http::client_settings();
  const auto silence_limit = settings.connect_limit + settings.stall_limit + worker_grace;
  std::optional<Clock::time_point> whole_deadline;
  if (auto limit = http::whole_limit(settings, request.kind))
    whole_deadline = Clock::now() + *limit + worker_grace;

  std::optional<int> head_status;
  http::Response response;
  bool late = false;
  const bool named = current_series == 0 ||
                     write_frame(fd.get(), FrameKind::series, encode_series(current_series));
  if (named && write_frame(fd.get(), FrameKind::request, encode_request(settings, request))) {
    while (true) {
      auto deadline = Clock::now() + silence_limit;
      if (whole_deadline) deadline = std::min(deadline, *whole_deadline);
      auto frame = read_frame_until(fd.get(), deadline, late);
      if (!frame) break;
      if (frame->kind == FrameKind::moving) {
        continue;
      } else if (frame->kind == FrameKind::head) {
        auto head = decode_head(frame->payload);
        if (!head) break;
        head_status = head->status;
        if (!http::make_room_for_body(response.body, head->content_length, request.body_limit))
          return std::unexpected(http::body_failure(head->status));
        if (request.on_head) request.on_head(head->status, head->content_length);
      } else if (frame->kind == FrameKind::chunk) {
        // The worker keeps the limit, so a piece past it (or before the head) is not ours.
        if (!head_status || response.body.size() + frame->payload.size() > request.body_limit)
          break;
        // One this process has no room for fails the request here; the worker is not at fault.
        if (!http::take_body_piece(response.body, frame->payload, request.body_limit))
          return std::unexpected(http::body_failure(*head_status));
        if (request.on_body_chunk) request.on_body_chunk(frame->payload);
      } else if (frame->kind == FrameKind::response) {
        auto answered = decode_response(frame->payload);
        if (!answered) break;
        answered->body = std::move(response.body);
        return std::move(*answered);
      } else if (frame->kind == FrameKind::failure) {
        auto failure = decode_failure(frame->payload);
        if (!failure) break;
        return std::unexpected(std::move(*failure));
      } else {
        break;
      }
    }
  }
  // The worker went away in the middle, said something that is not ours, or stopped answering.
  if (late) channel.worker->end();
  channel.worker->broken = true;
  if (head_status) return std::unexpected(http::body_failure(*head_status));
  return std::unexpected(http::send_failure(request.url));
}

// Has the worker parse its trust store with the settings of now, as a hold promises.
void prepare(Session& session) {
  Channel channel = open_channel(session);
  if (channel.fd < 0) return;  // the hold's requests then fail on their own
  const FileDescriptor fd(channel.fd);
  if (write_frame(fd.get(), FrameKind::prepare, encode_settings(http::client_settings())))
    await_reply(*channel.worker, fd.get());
}

// A hold's series: this thread's requests belong to it while it lives, and its end closes the
// series' connections in the worker. A hold made inside another on the same thread joins its
// series.
class HeldSeries {
 public:
  explicit HeldSeries(std::shared_ptr<Session> session)
      : session_(std::move(session)), outer_(current_series) {
    static std::atomic<std::uint64_t> last_series = 0;
    if (outer_ == 0) current_series = ++last_series;
  }
  HeldSeries(const HeldSeries&) = delete;
  HeldSeries& operator=(const HeldSeries&) = delete;

  ~HeldSeries() {
    if (outer_ == 0) end();
    current_series = outer_;
  }

 private:
  // Waits for the worker's answer; a worker that went away took them along.
  void end() {
    auto worker = session_->running_worker();
    if (!worker) return;
    const int channel = worker->open_channel();
    if (channel < 0) return;
    const FileDescriptor fd(channel);
    if (write_frame(fd.get(), FrameKind::release, encode_series(current_series)))
      await_reply(*worker, fd.get());
  }

  std::shared_ptr<Session> session_;
  std::uint64_t outer_;
};

}  // namespace

void use_network_worker(std::filesystem::path executable) {
  SharedState& state = shared_state();
  std::lock_guard lock(state.mutex);
  state.executable = std::move(executable);
}

}  // namespace corvane::net

namespace corvane::http {

ClientHold::ClientHold() {
  auto session = net::current_session();
  net::prepare(*session);
  state_ = std::make_shared<const net::HeldSeries>(std::move(session));
}

std::expected<Response, Failure> send(const Request& request) {
  const auto session = net::current_session();
  return net::exchange(*session, request);
}

}  // namespace corvane::http
