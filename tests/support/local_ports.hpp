#pragma once
// Local endpoints that misbehave below HTTP: a port nobody listens on, and a listener that
// completes the TCP handshake but never answers a byte.
#include <string>
#include <string_view>

namespace corvane::testing {

// A port on 127.0.0.1 that was just free; connecting to it is refused.
int unused_port();

class SilentListener {
 public:
  SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  ~SilentListener();

  int port() const { return port_; }
  // "https://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "") const;

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace corvane::testing
