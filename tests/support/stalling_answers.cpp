/*
 * Implements handlers that stall. Stalls shares one State (mutex, condition variable, released
 * flag) with every handler it hands out, through shared_ptr copies. That state stays valid in
 * server threads even after Stalls is gone. release sets the flag and wakes every pause; from then
 * on, every pause returns false at once. steady_line paces a whole body by the clock, starting
 * when its handler runs.
 */
#include "support/stalling_answers.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/http_client.hpp"
#include "support/https_server.hpp"

namespace corvane::testing {

void use_short_time_limits() {
  use_test_ca();
  // Starts from the current settings, so the CA file set by use_test_ca is kept.
  http::ClientSettings settings = http::client_settings();
  settings.connect_limit = short_connect_limit;
  settings.stall_limit = short_stall_limit;
  settings.stall_bytes = short_stall_bytes;
  settings.document_limit = short_document_limit;
  settings.report_limit = short_report_limit;
  http::set_client_settings(settings);
}

struct Stalls::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;

  // Waits `delay`, or without end for none; false once released.
  bool pause(std::optional<std::chrono::milliseconds> delay) {
    std::unique_lock lock(mutex);
    const auto is_released = [this] { return released; };
    if (delay) {
      // With a predicate, the wait returns early on release and ignores spurious wakeups.
      changed.wait_for(lock, *delay, is_released);
    } else {
      changed.wait(lock, is_released);
    }
    // True means the delay ran out while still stalled, so the caller may go on sending.
    return !released;
  }
};

Stalls::Stalls() : state_(std::make_shared<State>()) {}

Stalls::~Stalls() {
  // Wakes any handler still paused in a server thread, so it can return.
  release();
}

void Stalls::release() {
  std::lock_guard lock(state_->mutex);
  state_->released = true;
  state_->changed.notify_all();
}

httplib::Server::Handler Stalls::no_answer() const {
  return [state = state_](const httplib::Request&, httplib::Response& response) {
    // Blocks until release; only then is the 503 set.
    state->pause(std::nullopt);
    response.status = 503;
  };
}

httplib::Server::Handler Stalls::head_then_nothing(std::size_t content_length) const {
  return [state = state_, content_length](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(content_length, "application/octet-stream",
                                  [state](std::size_t, std::size_t, httplib::DataSink&) {
                                    state->pause(std::nullopt);
                                    // Returning false tells cpp-httplib to stop, so the announced
                                    // body never comes.
                                    return false;
                                  });
  };
}

httplib::Server::Handler Stalls::trickle(std::string piece, std::chrono::milliseconds every) const {
  return [state = state_, piece, every](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/octet-stream", [state, piece, every](std::size_t, httplib::DataSink& sink) {
          // The && skips the write once released and returns false, ending the stream; a failed
          // write, as when the client has gone, ends it too.
          return state->pause(every) && sink.write(piece.data(), piece.size());
        });
  };
}

httplib::Server::Handler steady_line(std::string body, std::size_t bytes_per_second) {
  return [body = std::make_shared<const std::string>(std::move(body)), bytes_per_second](
             const httplib::Request&, httplib::Response& response) {
    // Ten pieces a second, each sent when the line would have brought it.
    const std::size_t piece = std::max<std::size_t>(1, bytes_per_second / 10);
    const auto start = std::chrono::steady_clock::now();
    response.set_content_provider(
        body->size(), "application/zip",
        [body, piece, bytes_per_second, start](std::size_t offset, std::size_t,
                                               httplib::DataSink& sink) {
          // At 1000 bytes a second, offset 300 is due 300000 µs after start.
          const auto due = start + std::chrono::microseconds(offset * 1'000'000 / bytes_per_second);
          std::this_thread::sleep_until(due);
          // The last piece is whatever remains of the body.
          return sink.write(body->data() + offset, std::min(piece, body->size() - offset));
        });
  };
}

}  // namespace corvane::testing
