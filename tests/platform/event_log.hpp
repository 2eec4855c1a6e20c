#pragma once
// Lines that other threads report (handlers called, watcher events), waited for in order.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace corvane::testing {

class EventLog {
 public:
  void push(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }

  // Waits for `line`, dropping the lines before it; false when it does not come within a
  // generous limit (a guard against a hanging test, not a speed check).
  bool wait_for(const std::string& line) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      while (!lines_.empty()) {
        const bool found = lines_.front() == line;
        lines_.pop_front();
        if (found) return true;
      }
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
  }

  // The lines not yet waited past.
  std::deque<std::string> pending() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
};

}  // namespace corvane::testing
