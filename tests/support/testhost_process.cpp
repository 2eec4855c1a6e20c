/*
 * Spawns the test host with its stdout on a pipe, reads the first line it prints and takes the
 * port from that line; the pid it returns is the caller's to end.
 */
#include "support/testhost_process.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

extern char** environ;

namespace corvane::testing {

std::expected<TestHostProcess, std::string> start_testhost(
    const std::string& program, const std::vector<std::string>& options) {
  int out[2];
  if (::pipe(out) != 0) return std::unexpected(std::string("no pipe"));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Port 0 lets the host pick the port, which it then announces in that first line.
  std::vector<std::string> args = {program, "--port", "0"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  TestHostProcess host;
  const int spawned =
      posix_spawn(&host.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::unexpected("cannot start " + program);
  }
  FILE* output = ::fdopen(out[0], "r");
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, output) != nullptr;
  std::fclose(output);
  const std::string_view prefix = "listening on http://127.0.0.1:";
  if (!read || !std::string_view(line).starts_with(prefix))
    return std::unexpected("the test host did not start: " + std::string(line));
  // Parsing stops at the newline, so a line ending in ":43817" followed by a newline gives 43817.
  host.port = std::stoi(std::string(line + prefix.size()));
  return host;
}

}  // namespace corvane::testing
