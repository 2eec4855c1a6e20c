#include "engine/install_lock.hpp"

namespace corvane {

InstallLock::Guard InstallLock::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_changed_.wait(lock, [&] { return now_serving_ == ticket; });
  return Guard(*this);
}

std::size_t InstallLock::queued() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(next_ticket_ - now_serving_);
}

void InstallLock::release() {
  {
    std::lock_guard lock(mutex_);
    ++now_serving_;
  }
  // Every waiter checks whether it is next; only the holder of the next ticket proceeds.
  turn_changed_.notify_all();
}

}  // namespace corvane
