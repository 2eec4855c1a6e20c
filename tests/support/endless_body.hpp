#pragma once
// Answers with more body than any client should take, for handlers of a test server: one that
// never ends, and one that announces a Content-Length and then sends up to it. Both go on until
// the client hangs up.
#include <httplib.h>

#include <cstdint>

namespace corvane::testing {

httplib::Server::Handler endless_body(int status = 200);
httplib::Server::Handler announced_body(std::uint64_t content_length, int status = 200);

}  // namespace corvane::testing
