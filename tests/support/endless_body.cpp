/*
 * Builds cpp-httplib handlers that send zeros from one shared 64 KiB buffer. endless_body uses a
 * chunked provider that writes a full piece on every call and never finishes. announced_body uses
 * a fixed-length provider that stops at the announced size. Both run until sink.write fails.
 */
#include "support/endless_body.hpp"

#include <algorithm>
#include <string>

namespace corvane::testing {
namespace {

const std::string& piece() {
  // Built once on first use and shared by every handler and server thread.
  static const std::string zeros(64 * 1024, '\0');
  return zeros;
}

}  // namespace

httplib::Server::Handler endless_body(int status) {
  return [status](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_chunked_content_provider("application/octet-stream",
                                          [](std::size_t, httplib::DataSink& sink) {
                                            return sink.write(piece().data(), piece().size());
                                          });
  };
}

httplib::Server::Handler announced_body(std::uint64_t content_length, int status) {
  return [content_length, status](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content_provider(
        content_length, "application/octet-stream",
        [content_length](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // With content_length 100000 at offset 65536, this sends min(65536, 34464) = 34464
          // bytes, the last piece.
          const std::size_t size = std::min<std::uint64_t>(piece().size(), content_length - offset);
          return sink.write(piece().data(), size);
        });
  };
}

}  // namespace corvane::testing
