/*
 * Wraps a non-blocking socket in GLib fd sources. A read source stays installed until the link
 * closes; it feeds bytes to a FrameReader and hands each decoded message on. A write source exists
 * only while queued output is waiting for the socket. Every failure goes through close_link, which
 * removes both sources, closes the descriptor, drops the queue and calls on_closed once. Every
 * loop checks closed(), which is fd_ < 0, after that point.
 */
#include "link/frame_link.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {
namespace {

// A peer that has stopped reading for this long a backlog is treated as gone.
constexpr std::size_t max_pending = 64u << 20;

}  // namespace

FrameLink::FrameLink(int fd, std::function<void(nlohmann::json)> on_message,
                     std::function<void()> on_closed)
    : fd_(fd), on_message_(std::move(on_message)), on_closed_(std::move(on_closed)) {
  g_unix_set_fd_nonblocking(fd_, TRUE, nullptr);
  read_source_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               reinterpret_cast<GUnixFDSourceFunc>(&FrameLink::on_readable), this);
}

FrameLink::~FrameLink() {
  // With the callback cleared first, destroying the link never calls on_closed.
  on_closed_ = nullptr;
  close_link();
}

void FrameLink::send(const nlohmann::json& message) {
  if (closed()) return;
  pending_ += window_protocol::encode_frame(message);
  // The limit is checked after appending, so the message that crosses it closes the link, and
  // everything queued before it is dropped as well.
  if (pending_.size() > max_pending) {
    close_link();
    return;
  }
  // While a write source waits, new data only joins the queue, so messages go out in the order
  // they were sent.
  if (write_source_ == 0) flush();
}

int FrameLink::on_readable(int, unsigned, void* self) {
  auto* link = static_cast<FrameLink*>(self);
  link->read_available();
  return G_SOURCE_CONTINUE;  // close_link() has removed the source when it is done
}

int FrameLink::on_writable(int, unsigned, void* self) {
  auto* link = static_cast<FrameLink*>(self);
  link->flush();
  return G_SOURCE_CONTINUE;
}

void FrameLink::read_available() {
  char buffer[65536];
  while (!closed()) {
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    // An interrupted call is simply retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Zero bytes means the peer has shut down. Any other error also closes the link.
    if (got <= 0) {
      close_link();
      return;
    }
    reader_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    while (!closed()) {
      auto next = reader_.next();
      // No value means the stream is broken. An empty inner value means no whole frame is buffered
      // yet, so the loop goes back to recv.
      if (!next) {
        close_link();
        return;
      }
      if (!*next) break;
      // The handler may close the link (and destroy its owner's state), so copy it first.
      auto handler = on_message_;
      handler(std::move(**next));
    }
  }
}

void FrameLink::flush() {
  while (!closed() && !pending_.empty()) {
    // MSG_NOSIGNAL turns a hung-up peer into an error return instead of SIGPIPE, and that error
    // closes the link below.
    const ssize_t sent = ::send(fd_, pending_.data(), pending_.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Only the first EAGAIN installs the source. on_writable then re-enters flush until the
      // queue drains.
      if (write_source_ == 0)
        write_source_ = g_unix_fd_add(
            fd_, G_IO_OUT, reinterpret_cast<GUnixFDSourceFunc>(&FrameLink::on_writable), this);
      return;
    }
    if (sent < 0) {
      close_link();
      return;
    }
    // A partial send removes only the bytes sent and tries the rest again.
    pending_.erase(0, static_cast<std::size_t>(sent));
  }
  // Once the queue is empty, the source is removed so that GLib stops waking on a socket that is
  // always writable.
  if (write_source_ != 0) {
    g_source_remove(write_source_);
    write_source_ = 0;
  }
}

void FrameLink::close_link() {
  if (closed()) return;
  if (read_source_ != 0) g_source_remove(read_source_);
  if (write_source_ != 0) g_source_remove(write_source_);
  read_source_ = write_source_ = 0;
  ::close(fd_);
  fd_ = -1;
  pending_.clear();
  // The handler is moved out before it runs, so it runs at most once even if it triggers another
  // close.
  if (auto closed_handler = std::move(on_closed_)) closed_handler();
}

}  // namespace corvane
