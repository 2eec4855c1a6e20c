#pragma once
// One end of the program's socket pair with its window process, on the thread-default GLib main
// context: whole messages in, messages out without ever blocking that context. Both executables
// use it; the framing itself is shell/window_protocol.hpp.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/window_protocol.hpp"

namespace corvane {

class FrameLink {
 public:
  // Takes `fd` (made non-blocking here, closed with the link). `on_message` runs once per
  // message; `on_closed` once, when the peer hangs up, breaks the stream or stops reading.
  FrameLink(int fd, std::function<void(nlohmann::json)> on_message,
            std::function<void()> on_closed);
  FrameLink(const FrameLink&) = delete;
  FrameLink& operator=(const FrameLink&) = delete;
  ~FrameLink();

  // Queued when the socket cannot take it at once; dropped after the link has closed.
  void send(const nlohmann::json& message);
  bool closed() const { return fd_ < 0; }

 private:
  static int on_readable(int fd, unsigned condition, void* self);
  static int on_writable(int fd, unsigned condition, void* self);
  void read_available();
  void flush();
  void close_link();

  int fd_;
  unsigned read_source_ = 0;
  unsigned write_source_ = 0;
  window_protocol::FrameReader reader_;
  std::string pending_;
  std::function<void(nlohmann::json)> on_message_;
  std::function<void()> on_closed_;
};

}  // namespace corvane
