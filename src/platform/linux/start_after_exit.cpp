#include "platform/linux/start_after_exit.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "base/os_error.hpp"
#include "platform/linux/package_layout.hpp"

extern char** environ;

namespace corvane {
namespace {

std::string io_error(int code) {
  return fmt::format("I/O error: {}", os_error_text(code));
}

bool is_executable_file(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return name;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    const auto candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

// Argument vectors made before the fork: the child may only make async-signal-safe calls.
struct Argv {
  explicit Argv(const std::vector<std::string>& arguments) : texts(arguments) {
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
  }
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

// The detached waiter. Only async-signal-safe calls from here on: the parent may have threads.
[[noreturn]] void wait_then_run(int end_of_parent, const char* first_program, char** first_argv,
                                const char* remove_file, const char* remove_folder,
                                const char* program, char** argv) {
  // What the program blocked or ignored for its own threads must not reach what starts here.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGQUIT})
    sigaction(number, &defaults, nullptr);
  // Only the pipe stays open beside the standard streams.
  if (end_of_parent != 3) {
    dup2(end_of_parent, 3);
    end_of_parent = 3;
  }
  close_range(4, ~0U, 0);

  char byte = 0;
  while (true) {
    const ssize_t got = read(end_of_parent, &byte, 1);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  close(end_of_parent);

  bool first_succeeded = true;
  if (first_program != nullptr) {
    const pid_t command = fork();
    if (command == 0) {
      execve(first_program, first_argv, environ);
      _exit(127);
    }
    int status = 0;
    while (command > 0 && waitpid(command, &status, 0) < 0 && errno == EINTR) {
    }
    first_succeeded = command > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (remove_file != nullptr) {
    unlink(remove_file);
    rmdir(remove_folder);
  }
  if (first_succeeded) execve(program, argv, environ);
  _exit(first_succeeded ? 127 : 1);
}

}  // namespace

std::expected<void, std::string> start_after_exit(const AfterExit& plan) {
  std::optional<std::filesystem::path> first_program;
  if (!plan.first.empty()) {
    first_program = find_on_path(plan.first[0]);
    if (!first_program) return std::unexpected(io_error(ENOENT));
  }
  const std::string first_path = first_program ? first_program->string() : std::string();
  Argv first_argv(plan.first);
  const std::string remove_file = plan.remove_file.string();
  const std::string remove_folder = plan.remove_file.parent_path().string();
  const std::string program = plan.program.string();
  Argv argv(plan.arguments.empty() ? std::vector<std::string>{program} : plan.arguments);

  // The writing end stays open, unused, until this process ends; close-on-exec keeps it out of
  // whatever else the program starts.
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(io_error(errno));
  const pid_t child = fork();
  if (child < 0) {
    const int code = errno;
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return std::unexpected(io_error(code));
  }
  if (child == 0) {
    close(pipe_ends[1]);
    setsid();
    // The grandchild is nobody's child to wait for once its parent has ended here.
    const pid_t waiter = fork();
    if (waiter != 0) _exit(waiter < 0 ? 1 : 0);
    wait_then_run(pipe_ends[0], first_program ? first_path.c_str() : nullptr,
                  first_argv.pointers.data(), remove_file.empty() ? nullptr : remove_file.c_str(),
                  remove_folder.c_str(), program.c_str(), argv.pointers.data());
  }
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    close(pipe_ends[1]);
    return std::unexpected(io_error(EAGAIN));
  }
  return {};
}

std::expected<void, std::string> relaunch_after_exit(const std::vector<std::string>& arguments) {
  const auto program = running_executable();
  if (program.empty()) return std::unexpected(io_error(ENOENT));
  return start_after_exit(
      AfterExit{.first = {}, .remove_file = {}, .program = program, .arguments = arguments});
}

}  // namespace corvane
