#pragma once
// The network worker that the program's HTTP requests run in (see base/http_client.hpp). The
// first request or hold starts it, overlapping requests and holds share it, and it ends when the
// last of them has ended.
#include <filesystem>

namespace corvane::net {

// The worker's executable, started as `EXECUTABLE --control-fd 3`. Set before the first request;
// without it, or when it cannot be started, every request fails to send.
void use_network_worker(std::filesystem::path executable);

}  // namespace corvane::net
