// Requests through the proxy that the environment names: an HTTPS URL goes through a CONNECT
// tunnel, and only the answer of the server at the far end counts as the answer.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/http_client.hpp"
#include "support/https_server.hpp"
#include "support/local_ports.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;

// Used as both the connect limit and the stall limit, so tunnel failures end within a fraction of
// a second.
constexpr auto short_limit = 300ms;

// A forward proxy on 127.0.0.1 that opens CONNECT tunnels to ports on 127.0.0.1 and answers
// "502 Bad Gateway" when nothing listens there.
class ConnectProxy {
 public:
  // Binds port 0 on loopback so the kernel picks a free port, which getsockname reads back. The
  // acceptor thread starts last, after port_ has been set.
  ConnectProxy() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("proxy: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  // stop_ is set first, and shutdown makes the blocked accept4 fail so the accept loop returns.
  // The acceptor is joined before the tunnels because it is the only thread that appends to
  // tunnels_. Relays see stop_ within one 50ms poll.
  ~ConnectProxy() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (std::thread& tunnel : tunnels_) tunnel.join();
    ::close(listener_);
  }

  // The proxy itself speaks plain HTTP; only the tunnelled bytes are TLS.
  std::string url() const { return fmt::format("http://127.0.0.1:{}", port_); }

  // The request lines of the CONNECT requests received so far.
  std::vector<std::string> requests() {
    // Returns a copy taken under the lock, because tunnel threads append while tests read.
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Each accepted client gets its own thread. The loop ends when accept4 fails, which the
  // destructor's shutdown causes.
  void accept_loop() {
    while (!stop_) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      tunnels_.emplace_back([this, client] { serve(client); });
    }
  }

  // Reads until the blank line that ends the request head. A client that closes before that is
  // dropped without an answer.
  void serve(int client) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) {
        ::close(client);
        return;
      }
      head.append(buffer, static_cast<std::size_t>(got));
    }
    // The request line is recorded before anything else, so refused tunnels also appear in
    // requests().
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(line);
    }
    // "CONNECT 127.0.0.1:PORT HTTP/1.1"
    const std::size_t colon = line.rfind(':', line.rfind(' '));
    const int port = std::atoi(line.c_str() + colon + 1);
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // A line that is not CONNECT, or a port with no listener, gets a 502 with an empty body.
    // Closing both sockets ends this tunnel thread.
    if (!line.starts_with("CONNECT ") ||
        ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      ::close(server);
      ::close(client);
      return;
    }
    // After the 200, bytes pass unchanged in both directions, so TLS runs end to end between the
    // client and the far server.
    send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    relay(client, server);
    ::close(server);
    ::close(client);
  }

  // Polls both ends with a 50ms timeout so stop_ is checked regularly. Whatever one end sends is
  // forwarded to the other, and a closed or failing end ends the relay for both.
  void relay(int a, int b) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[16384];
    while (!stop_) {
      if (::poll(fds, 2, 50) < 0) return;
      for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        if (!send_all(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(got))))
          return;
      }
    }
  }

  // Loops because send may write fewer bytes than asked. MSG_NOSIGNAL turns a write to a closed
  // peer into a failed return instead of a SIGPIPE that would end the test process.
  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread acceptor_;
  std::vector<std::thread> tunnels_;  // touched by the acceptor only, until it has ended
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

class HttpProxyTest : public ::testing::Test {
 protected:
  // Clears the other proxy variables so that the only one set is https_proxy, and it names this
  // test's proxy.
  void SetUp() override {
    testing::use_test_ca();
    http::ClientSettings settings = http::client_settings();
    settings.connect_limit = short_limit;
    settings.stall_limit = short_limit;
    http::set_client_settings(settings);
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "HTTPS_PROXY"})
      ::unsetenv(name);
    ::setenv("https_proxy", proxy_.url().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("https_proxy");
    testing::use_test_ca();
  }

  // Built before SetUp runs, so its port and URL are ready when https_proxy is set.
  ConnectProxy proxy_;
};

http::Request get(std::string url) {
  http::Request request;
  request.url = std::move(url);
  return request;
}

TEST_F(HttpProxyTest, TheAnswerIsTheServersNotTheProxys) {
  HttpsServer server;
  server.routes().Get("/file", [](const httplib::Request&, httplib::Response& response) {
    response.status = 203;
    response.set_header("X-From", "server");
    response.set_content("through the tunnel", "text/plain");
  });

  auto response = http::send(get(server.url("/file")));

  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 203);
  EXPECT_EQ(response->body, "through the tunnel");
  EXPECT_TRUE(std::any_of(response->headers.begin(), response->headers.end(),
                          [](const http::Header& h) { return h.name == "X-From"; }));
  // Exactly one CONNECT naming the server's port shows that the request went through the tunnel
  // rather than straight to the server.
  EXPECT_EQ(proxy_.requests(),
            std::vector<std::string>{fmt::format("CONNECT 127.0.0.1:{} HTTP/1.1", server.port())});
}

// How the far end of the tunnel fails; `release` ends handlers that would otherwise wait.
struct FarEnd {
  const char* name;
  std::function<std::string(HttpsServer& tls, HttpsServer& plain,
                            std::shared_ptr<std::atomic<bool>> release)>
      serve;
};

const FarEnd far_ends[] = {
    {"proxy_refuses_the_tunnel",
     [](HttpsServer&, HttpsServer&, auto) {
       // Nothing listens on this port, so the proxy's own connect fails and it answers 502 instead
       // of opening a tunnel.
       return fmt::format("https://127.0.0.1:{}/file", testing::unused_port());
     }},
    {"tls_handshake_never_answered",
     [](HttpsServer&, HttpsServer&, auto) {
       static testing::SilentListener silent;
       return silent.url("/file");
     }},
    {"plain_http_server_behind_https_url",
     [](HttpsServer&, HttpsServer& plain, auto) {
       return fmt::format("https://127.0.0.1:{}/file", plain.port());
     }},
    {"head_never_sent",
     [](HttpsServer& tls, HttpsServer&, auto release) {
       tls.routes().Get("/file", [release](const httplib::Request&, httplib::Response& response) {
         // Polls every 10ms for at most 300 rounds, so the handler ends within about three seconds
         // even if release is never set.
         for (int i = 0; i < 300 && !*release; ++i) std::this_thread::sleep_for(10ms);
         response.set_content("late", "text/plain");
       });
       return tls.url("/file");
     }},
};

class HttpProxyFailureTest : public HttpProxyTest, public ::testing::WithParamInterface<FarEnd> {};

// In all four cases the client gets no head from the far server and reports a send error naming
// the URL. The proxy still received exactly one CONNECT.
TEST_P(HttpProxyFailureTest, FailsAsSendingWhenTheServerSentNoHead) {
  HttpsServer tls;
  HttpsServer plain(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  const std::string url = GetParam().serve(tls, plain, release);

  auto response = http::send(get(url));
  *release = true;

  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().step, http::FailedStep::send);
  EXPECT_EQ(response.error().text, fmt::format("error sending request for url ({})", url));
  EXPECT_EQ(proxy_.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Tunnels, HttpProxyFailureTest, ::testing::ValuesIn(far_ends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
