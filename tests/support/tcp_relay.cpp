/*
 * Implements TcpRelay, a loopback TCP relay that adds delay. The constructor listens on an
 * ephemeral port and starts an accepting thread. Each accepted client gets its own connection to
 * the target port and a Connection with two pump threads, one per direction. Each pump sends every
 * received piece one_way after it arrived; client-to-server data is also held until three one-way
 * delays after the accept. Connections sit in a list guarded by mutex_. Each finished pump counts
 * its direction done and notifies ended_, which wait_for_open uses; fully ended connections are
 * pruned at the next accept, the rest on destruction.
 */
#include "support/tcp_relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <stdexcept>

namespace corvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

// Loops because send may take only part of the data; MSG_NOSIGNAL turns a vanished peer into an
// error instead of SIGPIPE, and EINTR is retried.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Copies `from` to `to`, each piece once `delay` has passed since it arrived, but none before
// `not_before`; then passes the end of the stream on.
void pump(int from, int to, std::chrono::milliseconds delay, Clock::time_point not_before) {
  // Pieces with their send times, in arrival order. Arrival times only grow and the delay is
  // fixed, so the front is always the earliest due.
  std::deque<std::pair<Clock::time_point, std::string>> due;
  bool source_open = true;
  while (source_open || !due.empty()) {
    // With nothing queued, poll waits without limit for data.
    int timeout = -1;
    if (!due.empty()) {
      const auto wait =
          std::chrono::ceil<std::chrono::milliseconds>(due.front().first - Clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
    }
    pollfd source{from, POLLIN, 0};
    // Once the source is closed there is nothing to poll, so the loop sleeps until the next piece
    // is due.
    const int ready = source_open ? ::poll(&source, 1, timeout) : 0;
    if (!source_open && timeout > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    if (ready > 0) {
      char buffer[16384];
      const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
      if (got > 0) {
        due.emplace_back(std::max(Clock::now() + delay, not_before), std::string(buffer, got));
      } else if (got == 0 || errno != EINTR) {
        source_open = false;
      }
    }
    while (!due.empty() && due.front().first <= Clock::now()) {
      // If the destination fails, reading the source stops too, and the end of stream is not
      // passed on.
      if (!send_all(to, due.front().second)) {
        ::shutdown(from, SHUT_RD);
        return;
      }
      due.pop_front();
    }
  }
  ::shutdown(to, SHUT_WR);
}

}  // namespace

// Both directions of one accepted connection.
struct TcpRelay::Connection {
  Connection(int client_fd, int server_fd) : client(client_fd), server(server_fd) {}
  // cut wakes both pumps out of poll or recv, so the joins return.
  ~Connection() {
    cut();
    if (to_server.joinable()) to_server.join();
    if (to_client.joinable()) to_client.join();
    ::close(client);
    ::close(server);
  }
  void cut() const {
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
  }

  int client;
  int server;
  // Goes from 0 to 2, raised under mutex_ by each pump as it finishes.
  std::atomic<int> directions_done = 0;
  std::thread to_server;
  std::thread to_client;
};

TcpRelay::TcpRelay(int target_port, std::chrono::milliseconds one_way)
    : target_port_(target_port), one_way_(one_way) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  // Port 0 on loopback lets bind pick a free port, which getsockname reads back.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("relay could not listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TcpRelay::~TcpRelay() {
  // The shutdown makes the blocked accept fail, and the loop then sees stopping_.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);  // wakes the accepting thread
  acceptor_.join();
  ::close(listener_);
  std::list<std::unique_ptr<Connection>> open;
  {
    const std::lock_guard lock(mutex_);
    open.swap(connections_);
  }
  open.clear();  // outside the lock, which their last steps take
}

std::string TcpRelay::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void TcpRelay::cut_connections() {
  const std::lock_guard lock(mutex_);
  // This only shuts the sockets; the pumps then finish and count themselves, and the entries stay
  // until pruned.
  for (const auto& connection : connections_) connection->cut();
}

// True once exactly `count` connections still have a direction running, false after `limit`; a
// connection with one direction done still counts as open.
bool TcpRelay::wait_for_open(int count, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, limit, [&] {
    return std::count_if(connections_.begin(), connections_.end(), [](const auto& connection) {
             return connection->directions_done < 2;
           }) == count;
  });
}

void TcpRelay::accept_loop() {
  while (!stopping_) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // Any other error, as after the destructor's shutdown, ends the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Taken before connecting to the target, so the client-to-server hold is measured from the
    // accept.
    const auto accepted_at = Clock::now();
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = loopback(target_port_);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      // If the target refuses, the client is closed and not counted in accepted_.
      if (server >= 0) ::close(server);
      ::close(client);
      continue;
    }
    ++accepted_;
    const int on = 1;
    for (const int fd : {client, server})
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Listed before it carries a byte, so that nothing it does can finish before it is counted.
    const std::lock_guard lock(mutex_);
    // directions_done reaches 2 only under mutex_, held here, so both pumps have passed their last
    // locked step and destroying them cannot wait on this lock.
    std::erase_if(connections_, [](const auto& ended) { return ended->directions_done == 2; });
    Connection& connection =
        *connections_.emplace_back(std::make_unique<Connection>(client, server));
    // Holds a reference to the atomic inside the heap-held Connection, which does not move while
    // the list owns it.
    auto run = [this, &done = connection.directions_done](int from, int to, auto delay,
                                                          auto not_before) {
      pump(from, to, delay, not_before);
      const std::lock_guard lock(mutex_);
      ++done;
      ended_.notify_all();
    };
    // With one_way at 100 ms, bytes the client sends right after connecting reach the server at
    // 300 ms.
    connection.to_server = std::thread(run, client, server, one_way_, accepted_at + 3 * one_way_);
    // Answers are only delayed one_way per piece; accepted_at is already past by the time anything
    // arrives.
    connection.to_client = std::thread(run, server, client, one_way_, accepted_at);
  }
}

}  // namespace corvane::testing
