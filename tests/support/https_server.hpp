#pragma once
// Local HTTPS servers for tests: a CA made once per test process, and a cpp-httplib server on
// 127.0.0.1 with a certificate signed by it. Call use_test_ca() before sending requests so the
// program's HTTP layer trusts the CA (besides the system's store).
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace corvane::testing {

struct TestCa {
  std::filesystem::path ca_file;    // PEM of the CA certificate
  std::filesystem::path cert_file;  // server certificate for 127.0.0.1 and localhost
  std::filesystem::path key_file;
};

// Made with the openssl tool on first use; lives until the process ends.
const TestCa& test_ca();

// Points the HTTP layer at the test CA, with short time limits so dead servers fail fast.
void use_test_ca();

class HttpsServer {
 public:
  // `tls` false gives a plain HTTP server (for redirects between schemes and such).
  explicit HttpsServer(bool tls = true);
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;
  ~HttpsServer();

  // Register handlers before or after start; cpp-httplib allows both.
  httplib::Server& routes() { return *server_; }
  int port() const { return port_; }
  // "https://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "") const;

  // TLS only: the connections that completed their handshake, and how many of those resumed
  // an earlier TLS session instead of a full handshake.
  struct Handshakes {
    std::atomic<int> connections = 0;
    std::atomic<int> resumed = 0;
  };
  const Handshakes& handshakes() const { return handshakes_; }

 private:
  Handshakes handshakes_;
  std::unique_ptr<httplib::Server> server_;
  bool tls_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace corvane::testing
