#pragma once
// The state that the tray, the settings command and the window listener share with the
// background task. Every member is safe to use from any thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvane {

// A wake-up that is kept until someone waits for it; several signals before a wait give one
// wake-up, not several.
class WakeSignal {
 public:
  void signal();
  // Waits until a wake-up is pending and consumes it.
  void wait();
  // As wait(), for at most `limit`; false when no wake-up came.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;
};

struct AutoState {
  WakeSignal notify;
  std::atomic<std::int64_t> not_before{0};  // seconds since the Unix epoch
  std::atomic<bool> check_now{false};
  std::atomic<bool> self_update_pending{false};
};

}  // namespace corvane
