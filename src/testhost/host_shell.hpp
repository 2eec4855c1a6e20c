#pragma once
// The test host's application shell: no window ever exists, events go to the event stream, and
// what the page asks of the shell's facilities is recorded for the tests to read.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/shell_operations.hpp"
#include "testhost/event_stream.hpp"

namespace corvane {

class HostShell : public AppShell, public ShellServices {
 public:
  explicit HostShell(EventStream& events) : events_(events) {}

  bool main_window_exists() override { return false; }
  void show_main_window(const WindowActivation&) override {}
  void emit_event(std::string_view name, std::string_view payload_json) override {
    events_.publish(name, payload_json);
  }
  // Ends the host as SIGTERM does: the answers under way and the events already sent go out,
  // then the process ends with `status`.
  void exit_with(int status) override {
    exit_status_ = status;
    ::kill(::getpid(), SIGTERM);
  }
  int exit_status() const { return exit_status_.load(); }

  // The folder picker answers from a queue that the tests fill; an empty queue is a cancel.
  void pick_folder(const FolderPick&,
                   std::function<void(std::optional<std::string>)> done) override {
    std::optional<std::string> pick;
    {
      std::lock_guard lock(mutex_);
      if (!folder_picks_.empty()) {
        pick = folder_picks_.front();
        folder_picks_.pop_front();
      }
    }
    done(pick);
  }
  void queue_folder_pick(std::optional<std::string> pick) {
    std::lock_guard lock(mutex_);
    folder_picks_.push_back(std::move(pick));
  }

  std::expected<void, std::string> restart() override {
    ++restarts_;
    return {};
  }
  int restarts() const { return restarts_.load(); }

 private:
  EventStream& events_;
  std::mutex mutex_;
  std::deque<std::optional<std::string>> folder_picks_;
  std::atomic<int> restarts_{0};
  std::atomic<int> exit_status_{0};
};

}  // namespace corvane
