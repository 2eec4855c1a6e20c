// corvane-net --control-fd N: the network worker of Corvane Updater, which starts it for a series
// of HTTP requests and ends it by closing the control socket (see net/worker_send.cpp). Each
// socket that arrives over the control socket carries one request, served on a thread of its own
// with the HTTP client in this process, on the open connections of the hold it belongs to.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/http_client.hpp"
#include "net/connection_share.hpp"
#include "net/trust_store.hpp"
#include "net/worker_wire.hpp"

namespace corvane::net {
namespace {

// How often the program hears that a request is moving while nothing else goes to it; far below
// any time limit, so that the program's wait for the worker can never run out on a live request.
constexpr auto moving_interval = std::chrono::seconds(1);

// The worker lives exactly as long as one hold or request series of the program, so it keeps
// its parsed trust store for its whole life, made anew only when the settings change. The
// connections of each of the program's holds stay open here until that hold ends.
class ClientState {
 public:
  void apply(const http::ClientSettings& settings) {
    std::lock_guard lock(mutex_);
    if (applied_ == settings) return;
    http::set_client_settings(settings);
    trust_store_.reset();
    trust_store_ = http::keep_shared_trust_store();
    applied_ = settings;
  }

  // The connections of the series, opened by its first request to reach this worker.
  std::shared_ptr<ConnectionShare> connections(std::uint64_t series) {
    std::lock_guard lock(mutex_);
    auto& connections = series_[series];
    if (!connections) connections = std::make_shared<ConnectionShare>();
    return connections;
  }

  // Closes the series' connections, outside the lock; its requests have all been answered.
  void end(std::uint64_t series) {
    const auto ended = [&] {
      std::lock_guard lock(mutex_);
      return series_.extract(series);
    }();
  }

 private:
  std::mutex mutex_;
  std::optional<http::ClientSettings> applied_;
  std::shared_ptr<const void> trust_store_;
  std::map<std::uint64_t, std::shared_ptr<ConnectionShare>> series_;
};

void answer(int fd, const std::expected<http::Response, http::Failure>& result) {
  if (result) {
    (void)write_frame(fd, FrameKind::response, encode_response(*result));
  } else {
    (void)write_frame(fd, FrameKind::failure, encode_failure(result.error()));
  }
}

void serve(int fd, ClientState& client) {
  auto frame = read_frame(fd);
  std::optional<std::uint64_t> series;
  if (frame && frame->kind == FrameKind::series) {
    series = decode_series(frame->payload);
    frame = series ? read_frame(fd) : std::nullopt;
  }
  if (frame && frame->kind == FrameKind::prepare) {
    if (auto settings = decode_settings(frame->payload)) {
      client.apply(*settings);
      answer(fd, http::Response{});
    }
  } else if (frame && frame->kind == FrameKind::request) {
    if (auto decoded = decode_request(frame->payload)) {
      client.apply(decoded->settings);
      bool peer_gone = false;
      auto last_written = std::chrono::steady_clock::now();
      const auto send_frame = [&](FrameKind kind, std::string_view payload) {
        peer_gone = peer_gone || !write_frame(fd, kind, payload);
        last_written = std::chrono::steady_clock::now();
      };
      decoded->request.on_head = [&](int status, std::optional<std::uint64_t> length) {
        send_frame(FrameKind::head, encode_head({status, length}));
      };
      decoded->request.on_body_chunk = [&](std::string_view chunk) {
        send_frame(FrameKind::chunk, chunk);
      };
      decoded->request.on_moving = [&] {
        if (std::chrono::steady_clock::now() - last_written >= moving_interval)
          send_frame(FrameKind::moving, {});
      };
      auto result = [&] {
        const SendThrough connections(series ? client.connections(*series) : nullptr);
        return http::send(decoded->request);
      }();
      // The body went out in pieces; the answer carries only its status and headers.
      if (result) result->body.clear();
      if (!peer_gone) answer(fd, result);
    }
  } else if (frame && frame->kind == FrameKind::release) {
    if (auto ended = decode_series(frame->payload)) {
      client.end(*ended);
      answer(fd, http::Response{});
    }
  }
  ::close(fd);
}

}  // namespace
}  // namespace corvane::net

int main(int argc, char** argv) {
  int control = -1;
  if (argc == 3 && std::strcmp(argv[1], "--control-fd") == 0) control = std::atoi(argv[2]);
  if (control < 0 || ::fcntl(control, F_SETFD, FD_CLOEXEC) != 0) {
    std::fputs("corvane-net: started by Corvane Updater only (--control-fd N)\n", stderr);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  corvane::net::ClientState client;
  while (true) {
    const int fd = corvane::net::receive_descriptor(control);
    // The program only closes the control socket once every request has been answered, so
    // nothing is cut short here; a program that died leaves nobody to answer.
    if (fd < 0) ::_exit(0);
    std::thread([fd, &client] { corvane::net::serve(fd, client); }).detach();
  }
}
