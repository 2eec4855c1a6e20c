/*
 * WakeSignal keeps one pending flag under a mutex; signal sets it and notifies, and each wait
 * clears it.
 */
#include "commands/auto_state.hpp"

namespace corvane {

void WakeSignal::signal() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  // Notifies after unlocking, so the woken waiter need not block on the mutex.
  changed_.notify_one();
}

void WakeSignal::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pending_; });
  pending_ = false;
}

bool WakeSignal::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [this] { return pending_; })) return false;
  pending_ = false;
  return true;
}

}  // namespace corvane
