/*
 * Opens loopback TCP sockets on ports the kernel picks. unused_port binds one, reads its port and
 * closes it again, leaving a port that nothing listens on. SilentListener keeps its socket
 * listening but never accepts, so clients complete the TCP handshake and then receive nothing.
 * Both throw on socket errors.
 */
#include "support/local_ports.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace corvane::testing {
namespace {

// A socket bound to an ephemeral port of 127.0.0.1.
int bound_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays zero, so bind picks an ephemeral port, which getsockname reads back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

int unused_port() {
  int port = 0;
  ::close(bound_socket(port));
  return port;
}

SilentListener::SilentListener() {
  socket_ = bound_socket(port_);
  // Never accepted: the kernel finishes the handshake for queued connections, nothing more.
  if (::listen(socket_, 16) != 0) {
    ::close(socket_);
    throw std::runtime_error("listen failed");
  }
}

SilentListener::~SilentListener() {
  ::close(socket_);
}

std::string SilentListener::url(std::string_view path) const {
  // The scheme is https, although nothing on this port ever answers TLS.
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace corvane::testing
