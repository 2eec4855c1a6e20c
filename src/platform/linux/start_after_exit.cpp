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
  const char* confirm_program;  // nullptr: none
  char** confirm_argv;
  std::string_view confirm_output;
  const char* remove_file;  // nullptr: nothing
  const char* remove_folder;
  const char* success_program;  // nullptr: nothing starts
  char** success_argv;
  const char* failure_program;  // nullptr: nothing starts
  char** failure_argv;
};

// Whether `program` ends with status 0 having written exactly `expected` to its standard output.
// Async-signal-safe, for the waiter.
bool prints_exactly(const char* program, char** argv, std::string_view expected) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  const pid_t command = fork();
  if (command == 0) {
    close(ends[0]);
    if (ends[1] != STDOUT_FILENO) {
      dup2(ends[1], STDOUT_FILENO);
      close(ends[1]);
    }
    execve(program, argv, environ);
    _exit(127);
  }
  close(ends[1]);
  bool same = command > 0;
  std::size_t matched = 0;
  char chunk[256];
  while (true) {
    const ssize_t got = read(ends[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; same && i < got; ++i) {
      same = matched < expected.size() && chunk[i] == expected[matched];
      ++matched;
    }
  }
  close(ends[0]);
  int status = 0;
  while (command > 0 && waitpid(command, &status, 0) < 0 && errno == EINTR) {
  }
  return same && matched == expected.size() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
  if (first_succeeded && plan.confirm_program != nullptr)
    first_succeeded = prints_exactly(plan.confirm_program, plan.confirm_argv, plan.confirm_output);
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

// A command of the plan as the waiter runs it, its program found on PATH before the fork.
struct PreparedCommand {
  explicit PreparedCommand(const std::vector<std::string>& command) : argv(command) {
    if (command.empty()) return;
    if (auto found = find_on_path(command[0])) path = found->string();
  }
  // Named but not found.
  bool missing() const { return !argv.texts.empty() && path.empty(); }
  const char* program() const { return path.empty() ? nullptr : path.c_str(); }
  std::string path;
  Argv argv;
};

}  // namespace

std::expected<void, std::string> start_after_exit(const AfterExit& plan) {
  PreparedCommand first(plan.first);
  PreparedCommand confirm(plan.confirm);
  if (first.missing() || confirm.missing()) return std::unexpected(io_error_text(ENOENT));
  const std::string remove_file = plan.remove_file.string();
  const std::string remove_folder = plan.remove_file.parent_path().string();
  PreparedStart on_success(plan.on_success);
  PreparedStart on_failure(plan.on_failure);
  const WaiterPlan waiter_plan{
      .first_program = first.program(),
      .first_argv = first.argv.pointers.data(),
      .confirm_program = confirm.program(),
      .confirm_argv = confirm.argv.pointers.data(),
      .confirm_output = plan.confirm_output,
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
                                    .confirm = {},
                                    .confirm_output = {},
                                    .remove_file = {},
                                    .on_success = {.program = program, .arguments = arguments},
                                    .on_failure = {}});
}

}  // namespace corvane
