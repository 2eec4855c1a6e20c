/*
 * Turns the host's argument list into HostOptions by reading it as name and value pairs. It stops
 * at the first fault with a one-line message, and a repeated option keeps its last value.
 */
#include "testhost/host_options.hpp"

#include <fmt/format.h>

#include <charconv>

namespace corvane {

std::expected<HostOptions, std::string> parse_host_options(const std::vector<std::string>& args) {
  HostOptions options;
  options.arguments = args;
  // Steps by two, so args[i] is always a name and args[i + 1] its value. A value that starts with
  // "--" is still taken as a value, and {"--port", "80", "--relaunch"} fails with "--relaunch
  // needs a value".
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& option = args[i];
    if (i + 1 == args.size()) return std::unexpected(fmt::format("{} needs a value", option));
    const std::string& value = args[i + 1];
    if (option == "--port") {
      // The end check makes from_chars consume the whole text: "80x" stops at 'x' and fails, "-1"
      // is below 0, and "70000" is above 65535. Port 0 passes and means a free port.
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.port);
      if (error != std::errc() || end != value.data() + value.size() || options.port < 0 ||
          options.port > 65535)
        return std::unexpected(fmt::format("--port: not a port number: {}", value));
    } else if (option == "--catalogue-url") {
      options.endpoints.catalogue_url = value;
    } else if (option == "--github-api") {
      options.endpoints.github_api = value;
    } else if (option == "--stats-url") {
      options.endpoints.stats_url = value;
    } else if (option == "--updater-url") {
      options.endpoints.updater_url = value;
    } else if (option == "--updater-pubkey") {
      options.updater_pubkey = value;
    } else if (option == "--relaunch") {
      options.relaunch = value;
    } else if (option == "--ca-file") {
      options.ca_file = value;
    } else if (option == "--stall-limit") {
      int milliseconds = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), milliseconds);
      // Unlike the port, zero is refused here, so a stall limit is always at least one
      // millisecond.
      if (error != std::errc() || end != value.data() + value.size() || milliseconds <= 0)
        return std::unexpected(
            fmt::format("--stall-limit: not a number of milliseconds: {}", value));
      options.stall_limit = std::chrono::milliseconds(milliseconds);
    } else {
      // A stray value where a name is expected lands here as well.
      return std::unexpected(fmt::format("unknown option: {}", option));
    }
  }
  return options;
}

}  // namespace corvane
