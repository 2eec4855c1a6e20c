#include "support/https_server.hpp"

#include <openssl/ssl.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "base/http_client.hpp"

namespace corvane::testing {
namespace {

void run(const std::string& command) {
  // Output is discarded; any non-zero exit throws with the command in the message.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

TestCa make_test_ca() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-ca-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so pattern becomes the new folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path dir = pattern;
  TestCa ca{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  const std::string d = dir.string();
  // A self-signed CA; -nodes leaves the key unencrypted, so no passphrase prompt can block the
  // run.
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3 -subj "
      "'/CN=Corvane Test CA'"
      " -keyout " +
      d + "/ca.key -out " + d + "/ca.pem");
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1'"
      " -keyout " +
      d + "/server.key -out " + d + "/server.csr");
  // The subjectAltName lists both the IP and localhost, so hostname checks pass for either URL
  // form; CA:FALSE keeps the server certificate from signing others.
  run("printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > " + d +
      "/ext.cnf");
  // Signs the server request with the CA key, producing the certificate the server loads.
  run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
      "/ca.key -CAcreateserial -days 3"
      " -extfile " +
      d + "/ext.cnf -out " + d + "/server.pem");
  return ca;
}

// Where the counting callback finds a server's counts, and marks a connection already counted.
const int counts_index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
// A per-connection slot, marking that a connection was already counted.
const int counted_index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);

void count_handshake(const SSL* ssl, int where, int) {
  // The info callback fires at many points of a connection; only a finished handshake counts.
  if ((where & SSL_CB_HANDSHAKE_DONE) == 0) return;
  SSL* connection = const_cast<SSL*>(ssl);
  // TLS 1.3 may report its session tickets as handshakes of their own.
  if (SSL_get_ex_data(connection, counted_index) != nullptr) return;
  // The connection's own pointer serves only as a non-null marker.
  SSL_set_ex_data(connection, counted_index, connection);
  auto* counts = static_cast<HttpsServer::Handshakes*>(
      SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), counts_index));
  ++counts->connections;
  // Resumption is checked at the same single count, so each connection adds to resumed at most
  // once.
  if (SSL_session_reused(connection) == 1) ++counts->resumed;
}

}  // namespace

const TestCa& test_ca() {
  // A function-local static is built once, thread-safely, on the first call; later calls return
  // the same paths.
  static const TestCa ca = make_test_ca();
  return ca;
}

void use_test_ca() {
  http::ClientSettings settings;
  settings.extra_ca_file = test_ca().ca_file.string();
  settings.connect_limit = std::chrono::seconds(5);
  settings.stall_limit = std::chrono::seconds(5);
  http::set_client_settings(settings);
}

HttpsServer::HttpsServer(bool tls) : tls_(tls) {
  if (tls) {
    const TestCa& ca = test_ca();
    auto tls_server =
        std::make_unique<httplib::SSLServer>(ca.cert_file.c_str(), ca.key_file.c_str());
    // If there is no context, counting is skipped and both counts stay zero.
    if (SSL_CTX* context = tls_server->ssl_context()) {
      // Stores a pointer to this server's handshakes_, which the callback reads for as long as the
      // server lives.
      SSL_CTX_set_ex_data(context, counts_index, &handshakes_);
      SSL_CTX_set_info_callback(context, count_handshake);
    }
    server_ = std::move(tls_server);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("test server could not be set up");
  // Without it, Nagle's algorithm and the client's delayed ACK add 40 ms to every answer.
  server_->set_tcp_nodelay(true);
  // Binds a port the system picks, on loopback only.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server could not bind");
  // The loop below waits until the server is serving, so a request made right after construction
  // does not find it idle.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
  // stop makes listen_after_bind return, which lets the thread be joined.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpsServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

}  // namespace corvane::testing
