/*
 * Implements a ticket queue: acquire takes the next ticket and waits until now_serving_ reaches
 * it, and each release advances now_serving_ by one. After close, take_idle hands out the idle
 * callback once no turn is held and open_series_ is zero; close, release and series_ended each ask
 * for it and run it outside the mutex.
 */
#include "engine/install_lock.hpp"

#include <utility>

namespace corvane {

InstallLock::Guard InstallLock::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_changed_.wait(lock, [&] { return closed_ || now_serving_ == ticket; });
  if (closed_) return Guard();
  held_ = true;
  return Guard(*this);
}

std::size_t InstallLock::queued() const {
  std::lock_guard lock(mutex_);
  // Tickets handed out minus tickets served: with next_ticket_ 5 and now_serving_ 3, tickets 3 and
  // 4 are outstanding, one holder and one waiter.
  return static_cast<std::size_t>(next_ticket_ - now_serving_);
}

void InstallLock::close(std::function<void()> idle) {
  std::function<void()> now;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    idle_ = std::move(idle);
    now = take_idle();
  }
  // The waiters leave with empty guards.
  turn_changed_.notify_all();
  if (now) now();
}

void InstallLock::release() {
  std::function<void()> now;
  {
    std::lock_guard lock(mutex_);
    held_ = false;
    ++now_serving_;
    now = take_idle();
  }
  // Every waiter checks whether it is next; only the holder of the next ticket proceeds.
  turn_changed_.notify_all();
  if (now) now();
}

void InstallLock::series_ended() {
  std::function<void()> now;
  {
    std::lock_guard lock(mutex_);
    --open_series_;
    now = take_idle();
  }
  if (now) now();
}

std::function<void()> InstallLock::take_idle() {
  if (!closed_ || held_ || open_series_ != 0) return {};
  return std::exchange(idle_, {});
}

InstallLock::Guard InstallLock::Series::acquire() {
  Guard turn = lock_.acquire();
  if (turn && !had_turn_) {
    had_turn_ = true;
    // open_series_ counts only series that won a turn, so a series whose acquire returned empty
    // never holds up the idle callback.
    std::lock_guard lock(lock_.mutex_);
    ++lock_.open_series_;
  }
  return turn;
}

InstallLock::Series::~Series() {
  if (had_turn_) lock_.series_ended();
}

}  // namespace corvane
