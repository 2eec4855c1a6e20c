#pragma once
// The one lock that keeps add-on installs strictly one at a time across the process. Waiters are
// served in the order they asked; a waiter blocks only its own thread.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace corvane {

class InstallLock {
 public:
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

   private:
    InstallLock* lock_;
  };

  InstallLock() = default;
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

  // Waits without a time limit until every earlier waiter has had and released the permit.
  [[nodiscard]] Guard acquire();

  // How many tasks hold or wait for the permit, for whoever needs to see the queue.
  std::size_t queued() const;

 private:
  void release();

  mutable std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t now_serving_ = 0;
};

}  // namespace corvane
