#pragma once
// The command test host as a real process on a free port, for tests that talk to it over HTTP.
#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace corvane::testing {

struct TestHostProcess {
  pid_t pid = -1;
  int port = 0;
};

// Starts `program` (build/corvane-testhost) with "--port 0" and `options`, in this process's
// environment, and waits for its "listening on" line. The caller ends the process.
std::expected<TestHostProcess, std::string> start_testhost(const std::string& program,
                                                           const std::vector<std::string>& options);

}  // namespace corvane::testing
