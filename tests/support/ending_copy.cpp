/*
 * The constructor takes an exclusive, non-blocking flock on a lock file in the guard folder and
 * binds a listening Unix socket next to it; it throws if either fails. Tests then either watch for
 * a queued connection without accepting it, or accept and drop every connection for a while.
 * let_go, also run by the destructor, undoes both.
 */
#include "support/ending_copy.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <stdexcept>

namespace corvane::testing {
namespace {

// Clamped to zero, so a passed deadline ends the loop in hang_up_on_each.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

EndingCopy::EndingCopy(const std::filesystem::path& guard_folder)
    : socket_path_(guard_folder / "com.corvane.updater-siw") {
  const auto lock_path = guard_folder / "com.corvane.updater-sim";
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // LOCK_NB makes a lock already held elsewhere fail at once instead of waiting.
  if (lock_fd_ < 0 || ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0)
    throw std::runtime_error("the stand-in cannot take the lock");
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most sizeof(sun_path) - 1 bytes, so the zeroed last byte always ends the string.
  socket_path_.native().copy(address.sun_path, sizeof(address.sun_path) - 1);
  ::unlink(socket_path_.c_str());
  // The unlink above removes a socket file left by an earlier holder, which bind would otherwise
  // refuse.
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listen_fd_, 8) != 0)
    throw std::runtime_error("the stand-in cannot listen");
}

EndingCopy::~EndingCopy() {
  let_go();
}

bool EndingCopy::connection_queued(std::chrono::milliseconds limit) {
  // A listening socket is readable while a connection waits to be accepted.
  pollfd ready{listen_fd_, POLLIN, 0};
  // poll returns 0 on timeout and -1 on error, and both give false.
  return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
}

int EndingCopy::hang_up_on_each(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  int count = 0;
  for (int left; (left = milliseconds_until(deadline)) > 0;) {
    pollfd ready{listen_fd_, POLLIN, 0};
    // On a timeout or an interrupted poll, the loop recomputes the time left.
    if (::poll(&ready, 1, left) != 1) continue;
    const int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped and not counted.
    if (connection < 0) continue;
    ::close(connection);
    ++count;
  }
  return count;
}

void EndingCopy::let_go() {
  // A second call, such as the destructor's after an explicit one, finds both descriptors at -1
  // and does nothing.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
    listen_fd_ = -1;
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

}  // namespace corvane::testing
