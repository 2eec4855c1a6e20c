#pragma once
// A real process with its standard input and output as pipes, for the guard's and the tray's
// tests: lines are read as the process writes them; closing the input asks it to end.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

struct ProbeOptions {
  std::vector<std::string> argv;  // the program first
  std::filesystem::path working_directory;
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of ours
};

class ProbeProcess {
 public:
  explicit ProbeProcess(const ProbeOptions& options);
  ProbeProcess(const ProbeProcess&) = delete;
  ProbeProcess& operator=(const ProbeProcess&) = delete;
  ~ProbeProcess();

  // The next line without its line feed; nothing when the output ends or no line comes within a
  // generous limit (a guard against a hanging test, not a speed check).
  std::optional<std::string> read_line();
  void write_line(std::string_view line);
  // Closes the input and waits; the exit status, or -1 when the process did not exit normally.
  int finish();
  void kill_hard();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
};

// Runs the process to its end; its whole output and its exit status.
struct ProbeResult {
  std::string output;
  int status = -1;
};
ProbeResult run_probe(const ProbeOptions& options);

}  // namespace corvane::testing
