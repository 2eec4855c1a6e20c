#include "platform/linux/start_after_exit.hpp"

#include <fcntl.h>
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

// One program to become, as the waiter needs it: its path and argument vector, made before the
// fork.
struct PreparedStart {
  explicit PreparedStart(const ProgramStart& start)
      : path(start.program.string()),
        argv(start.arguments.empty() ? std::vector<std::string>{path} : start.arguments) {}
  const char* program() const { return path.empty() ? nullptr : path.c_str(); }
  std::string path;
  Argv argv;
};

// What the waiter does, in C form; only read after the fork.
struct WaiterPlan {
  const char* first_program;  // nullptr: none
  char** first_argv;
  const char* remove_file;  // nullptr: nothing
  const char* remove_folder;
  const char* success_program;  // nullptr: nothing starts
  char** success_argv;
  const char* failure_program;  // nullptr: nothing starts
  char** failure_argv;
};

// The detached waiter. Only async-signal-safe calls from here on: the parent may have threads.
[[noreturn]] void wait_then_run(int end_of_parent, const WaiterPlan& plan) {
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
  if (plan.first_program != nullptr) {
    const pid_t command = fork();
    if (command == 0) {
      execve(plan.first_program, plan.first_argv, environ);
      _exit(127);
    }
    int status = 0;
    while (command > 0 && waitpid(command, &status, 0) < 0 && errno == EINTR) {
    }
    first_succeeded = command > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (plan.remove_file != nullptr) {
    unlink(plan.remove_file);
    rmdir(plan.remove_folder);
  }
  // A failed install leaves the old files in place, so the program that ran can start again.
  const char* program = first_succeeded ? plan.success_program : plan.failure_program;
  if (program != nullptr)
    execve(program, first_succeeded ? plan.success_argv : plan.failure_argv, environ);
  _exit(program != nullptr ? 127 : 1);
}

}  // namespace

std::expected<void, std::string> start_after_exit(const AfterExit& plan) {
  std::optional<std::filesystem::path> first_program;
  if (!plan.first.empty()) {
    first_program = find_on_path(plan.first[0]);
    if (!first_program) return std::unexpected(io_error_text(ENOENT));
  }
  const std::string first_path = first_program ? first_program->string() : std::string();
  Argv first_argv(plan.first);
  const std::string remove_file = plan.remove_file.string();
  const std::string remove_folder = plan.remove_file.parent_path().string();
  PreparedStart on_success(plan.on_success);
  PreparedStart on_failure(plan.on_failure);
  const WaiterPlan waiter_plan{
      .first_program = first_program ? first_path.c_str() : nullptr,
      .first_argv = first_argv.pointers.data(),
      .remove_file = remove_file.empty() ? nullptr : remove_file.c_str(),
      .remove_folder = remove_folder.c_str(),
      .success_program = on_success.program(),
      .success_argv = on_success.argv.pointers.data(),
      .failure_program = on_failure.program(),
      .failure_argv = on_failure.argv.pointers.data(),
  };

  // The writing end stays open, unused, until this process ends; close-on-exec keeps it out of
  // whatever else the program starts.
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(io_error_text(errno));
  const pid_t child = fork();
  if (child < 0) {
    const int code = errno;
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return std::unexpected(io_error_text(code));
  }
  if (child == 0) {
    close(pipe_ends[1]);
    setsid();
    // The grandchild is nobody's child to wait for once its parent has ended here.
    const pid_t waiter = fork();
    if (waiter != 0) _exit(waiter < 0 ? 1 : 0);
    wait_then_run(pipe_ends[0], waiter_plan);
  }
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    close(pipe_ends[1]);
    return std::unexpected(io_error_text(EAGAIN));
  }
  return {};
}

std::expected<void, std::string> relaunch_after_exit(const std::vector<std::string>& arguments) {
  const auto program = running_executable();
  if (program.empty()) return std::unexpected(io_error_text(ENOENT));
  return start_after_exit(AfterExit{.first = {},
                                    .remove_file = {},
                                    .on_success = {.program = program, .arguments = arguments},
                                    .on_failure = {}});
}

}  // namespace corvane
