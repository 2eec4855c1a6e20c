#pragma once
// The test host's command line.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/endpoints.hpp"

namespace corvane {

struct HostOptions {
  int port = 0;  // 0: a free port
  Endpoints endpoints;
  std::string ca_file;  // trusted for HTTPS besides the system's; empty for none
  // For tests only: the Base64 minisign public key that replaces the built-in one.
  std::optional<std::string> updater_pubkey;
  // For tests only: what starts after an install in place of the program beside the host.
  std::optional<std::filesystem::path> relaunch;
  // For tests only: the period of the HTTP client's stall rule, shortened from its default.
  std::optional<std::chrono::milliseconds> stall_limit;
  // The options as given; what starts after an install gets them, as the program gets its own.
  std::vector<std::string> arguments;
};

// --port N, --catalogue-url URL, --github-api URL, --stats-url URL, --updater-url URL,
// --ca-file PEM, --updater-pubkey BASE64, --relaunch PATH, --stall-limit MILLISECONDS; each
// option takes the next argument as its value.
std::expected<HostOptions, std::string> parse_host_options(const std::vector<std::string>& args);

}  // namespace corvane
