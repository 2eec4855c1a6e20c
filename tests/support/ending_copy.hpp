#pragma once
// A stand-in for a running copy that is ending: it holds the single-instance lock and a listening
// socket in a guard folder, but answers no launch. The kernel still queues a later copy's
// connection; letting go closes the socket (resetting what was queued) and frees the lock.
#include <chrono>
#include <filesystem>

namespace corvane::testing {

class EndingCopy {
 public:
  // Takes the place of "com.corvane.updater" in `guard_folder`.
  explicit EndingCopy(const std::filesystem::path& guard_folder);
  EndingCopy(const EndingCopy&) = delete;
  EndingCopy& operator=(const EndingCopy&) = delete;
  ~EndingCopy();

  // Waits until a later copy's connection is queued, never accepting it; false when none came
  // within `limit`.
  bool connection_queued(std::chrono::milliseconds limit);
  // For `duration`, accepts every connection and closes it at once, unanswered; how many came.
  int hang_up_on_each(std::chrono::milliseconds duration);
  // Closes the socket, removes its file and frees the lock, as an ending copy does.
  void let_go();

 private:
  std::filesystem::path socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
};

}  // namespace corvane::testing
