#pragma once
// A TCP relay on 127.0.0.1 in front of a local server: what a client sends to the relay's port
// reaches the server, and the answers come back. It counts the connections it accepts, can cut
// every open one (as a server does that closes idle connections), and can hold every byte back
// in each direction, like a network's latency where the kernel offers none to add.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace corvane::testing {

class TcpRelay {
 public:
  // `one_way` delays every byte in each direction; a new connection's first bytes to the server
  // also wait one round trip more, for the TCP handshake that loopback completes at once.
  explicit TcpRelay(int target_port, std::chrono::milliseconds one_way = {});
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;
  ~TcpRelay();

  int port() const { return port_; }
  // "https://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "") const;
  int accepted() const { return accepted_; }

  // Closes both ends of every connection open now: the client sees the relay hang up.
  void cut_connections();
  // Waits until exactly `count` connections are open, both of their ends (a client's close
  // reaches the relay a little later); false when that takes longer than `limit`.
  bool wait_for_open(int count, std::chrono::seconds limit = std::chrono::seconds(30));

 private:
  struct Connection;
  void accept_loop();

  int target_port_;
  std::chrono::milliseconds one_way_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_ = 0;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::thread acceptor_;
};

}  // namespace corvane::testing
