#pragma once
// The one lock that keeps add-on installs strictly one at a time across the process. Waiters are
// served in the order they asked; a waiter blocks only its own thread. Once the program ends it
// is closed: the install that holds it finishes, and no other starts.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace corvane {

class InstallLock {
 public:
  // A turn: the permit while it lives. An empty guard (the lock is closed) holds nothing.
  class Guard {
   public:
    explicit Guard(InstallLock& lock) : lock_(&lock) {}
    Guard(Guard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_ != nullptr) lock_->release();
    }
    explicit operator bool() const { return lock_ != nullptr; }

   private:
    friend class InstallLock;
    Guard() = default;
    InstallLock* lock_ = nullptr;
  };

  // The turns of a caller that records what they did after the last of them (the automatic
  // pass). Once it has had a turn, a closed lock waits for the series to end as well, so that
  // the record is written before the program ends.
  class Series {
   public:
    explicit Series(InstallLock& lock) : lock_(lock) {}
    Series(const Series&) = delete;
    Series& operator=(const Series&) = delete;
    ~Series();
    [[nodiscard]] Guard acquire();

   private:
    InstallLock& lock_;
    bool had_turn_ = false;
  };

  InstallLock() = default;
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

  // Waits without a time limit until every earlier waiter has had and released the permit. An
  // empty guard, at once, when the lock is or becomes closed.
  [[nodiscard]] Guard acquire();

  // How many tasks hold or wait for the permit, for whoever needs to see the queue.
  std::size_t queued() const;

  // From now on no install gets a turn: every waiter and every later caller gets an empty
  // guard. `idle` runs once, as soon as no turn is held and no series that has had one is open:
  // at once on this thread when nothing runs, else on the thread that lets the last of them go.
  void close(std::function<void()> idle);

 private:
  void release();
  void series_ended();
  // Under `mutex_`: the callback to run now, if the lock has just become idle after closing.
  std::function<void()> take_idle();

  mutable std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t now_serving_ = 0;
  bool held_ = false;
  std::size_t open_series_ = 0;
  bool closed_ = false;
  std::function<void()> idle_;
};

}  // namespace corvane
