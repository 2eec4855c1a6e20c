/*
 * Runs a child program with pipes on its standard input and output. The constructor prepares argv
 * and the environment, forks, and leaves the child only dup2, chdir, execve and _exit. read_line
 * buffers output and hands it back a line at a time, with a wait limit. finish closes the input
 * and reaps the child; the destructor kills one not yet reaped. run_probe drives a process from
 * start to exit.
 */
#include "probe_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace corvane::testing {
namespace {

// The limit applies to each poll in read_line, so output that is slow but steady never trips it.
constexpr int line_limit_ms = 60'000;

}  // namespace

ProbeProcess::ProbeProcess(const ProbeOptions& options) {
  int in[2];
  int out[2];
  // Close-on-exec is set on all four ends; dup2's copies do not carry it, so after execve the
  // child keeps only its stdin and stdout.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Everything the child needs is made before the fork: the test process may have threads.
  std::vector<std::string> environment;
  // Copies the parent's environment without the names that options.environment sets, then appends
  // those, so each name appears once. For example, an inherited XDG_RUNTIME_DIR is dropped when
  // the options give one, and an empty value still sets the variable.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [own, value] : options.environment) replaced = replaced || own == name;
    if (!replaced) environment.emplace_back(text);
  }
  for (const auto& [name, value] : options.environment) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  // envp points into the strings of `environment`, which must stay unchanged until execve.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    // A failed chdir exits with 126 and a failed exec with 127, and finish then reports these as
    // the status.
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The parent keeps the write end of the child's stdin and the read end of its stdout.
  input_ = in[1];
  output_ = out[0];
}

ProbeProcess::~ProbeProcess() {
  // pid_ is positive only while the child is unreaped, so this kills and waits only a child that
  // finish has not already reaped.
  if (pid_ > 0) {
    kill_hard();
  }
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
}

std::optional<std::string> ProbeProcess::read_line() {
  for (;;) {
    // A line already buffered is returned before polling again; the bytes after it stay for the
    // next call.
    if (auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    pollfd ready{output_, POLLIN, 0};
    // A timeout or a poll error gives nothing, and so does a read of 0 once the child's stdout is
    // closed.
    if (::poll(&ready, 1, line_limit_ms) <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t got = ::read(output_, chunk, sizeof(chunk));
    if (got <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

void ProbeProcess::write_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  [[maybe_unused]] auto written = ::write(input_, text.data(), text.size());
}

int ProbeProcess::finish() {
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
  int status = 0;
  const pid_t waited = ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // The result is -1 when waitpid fails or the child was ended by a signal.
  return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ProbeProcess::kill_hard() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

ProbeResult run_probe(const ProbeOptions& options) {
  ProbeProcess process(options);
  ProbeResult result;
  while (auto line = process.read_line()) result.output += *line + "\n";
  result.status = process.finish();
  return result;
}

}  // namespace corvane::testing
