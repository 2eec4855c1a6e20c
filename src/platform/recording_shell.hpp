#pragma once
// An application shell without windows that remembers what it was asked to do: for tests, and
// for tools that have no window.
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace corvane {

class RecordingShell : public AppShell {
 public:
  bool main_window_exists() override { return window_open.load(); }
  void show_main_window(const WindowActivation& activation) override {
    std::lock_guard lock(mutex_);
    shown_with_.push_back(activation);
  }
  void exit_with(int status) override {
    std::lock_guard lock(mutex_);
    exit_statuses_.push_back(status);
  }
  void emit_event(std::string_view name, std::string_view payload_json) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(name, payload_json);
  }

  // The events in the order they were sent: name and payload.
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  int windows_shown() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(shown_with_.size());
  }
  // What each show of the window carried, in order.
  std::vector<WindowActivation> shown_with() {
    std::lock_guard lock(mutex_);
    return shown_with_;
  }
  std::vector<int> exit_statuses() {
    std::lock_guard lock(mutex_);
    return exit_statuses_;
  }

  std::atomic<bool> window_open{false};

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<WindowActivation> shown_with_;
  std::vector<int> exit_statuses_;
};

}  // namespace corvane
