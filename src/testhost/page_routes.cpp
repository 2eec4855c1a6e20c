#include <openssl/evp.h>

#include "testhost/page_bridge.hpp"
#include "testhost/test_host.hpp"

namespace corvane {
namespace {

// A policy hash source: 'sha256-' and the Base64 of the text's SHA-256 digest, in quotes.
std::string hash_source(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  std::string base64(4 * ((length + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                  static_cast<int>(length));
  return "'sha256-" + base64 + "'";
}

// The window's policy lets the page reach only the remote hosts the program talks to; over this
// transport the page's calls go to the host itself.
std::string with_connect_source(std::string policy, const std::string& origin) {
  const std::size_t directive = policy.find("connect-src");
  if (directive == std::string::npos)
    return policy.empty() ? "connect-src " + origin : policy + "; connect-src " + origin;
  const std::size_t end = policy.find(';', directive);
  policy.insert(end == std::string::npos ? policy.size() : end, " " + origin);
  return policy;
}

// The same embedded page files as the program's window serves.
std::optional<std::string> page_file(const TestHost& host, std::string_view key) {
  const PageAsset* asset = host.config.asset(key);
  if (asset == nullptr) return std::nullopt;
  return decompress_asset(*asset);
}

// The bridge goes in as the first script of the head, so it exists before app.js runs.
std::string with_bridge(std::string page) {
  const std::string tag = "<script>" + std::string(page_bridge_script()) + "</script>";
  const std::size_t head = page.find("<head>");
  page.insert(head == std::string::npos ? 0 : head + 6, tag);
  return page;
}

void serve_file(const TestHost& host, std::string_view key, const char* media_type,
                httplib::Response& response) {
  auto text = page_file(host, key);
  if (!text) {
    response.status = 404;
    return;
  }
  response.set_header("Cache-Control", "no-store");
  response.set_content(std::move(*text), media_type);
}

}  // namespace

void add_page_routes(httplib::Server& server, TestHost& host) {
  const std::string bridge_hash = hash_source(page_bridge_script());
  auto index = [&host, bridge_hash](const httplib::Request& request, httplib::Response& response) {
    auto page = page_file(host, "/index.html");
    if (!page) {
      response.status = 404;
      return;
    }
    const std::string origin = "http://127.0.0.1:" + std::to_string(request.local_port);
    response.set_header("Content-Security-Policy",
                        with_connect_source(served_policy(host.config, bridge_hash), origin));
    response.set_header("Cache-Control", "no-store");
    response.set_content(with_bridge(std::move(*page)), "text/html; charset=utf-8");
  };
  server.Get("/", index);
  server.Get("/index.html", index);
  server.Get("/style.css", [&host](const httplib::Request&, httplib::Response& response) {
    serve_file(host, "/style.css", "text/css; charset=utf-8", response);
  });
  server.Get("/app.js", [&host](const httplib::Request&, httplib::Response& response) {
    serve_file(host, "/app.js", "text/javascript; charset=utf-8", response);
  });
}

}  // namespace corvane
