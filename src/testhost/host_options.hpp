#pragma once
// The test host's command line.
#include <expected>
#include <string>
#include <vector>

#include "engine/endpoints.hpp"

namespace corvane {

struct HostOptions {
  int port = 0;  // 0: a free port
  Endpoints endpoints;
  std::string ca_file;  // trusted for HTTPS besides the system's; empty for none
};

// --port N, --catalogue-url URL, --github-api URL, --stats-url URL, --updater-url URL,
// --ca-file PEM; each option takes the next argument as its value.
std::expected<HostOptions, std::string> parse_host_options(const std::vector<std::string>& args);

}  // namespace corvane
