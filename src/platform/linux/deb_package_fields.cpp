#include "platform/linux/deb_package_fields.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/file_descriptor.hpp"
#include "base/os_error.hpp"
#include "base/spawn_attributes.hpp"

extern char** environ;

namespace corvane {
namespace {

// Starts `argv` (its program found on PATH) with its output into `output` and nothing but the
// standard streams open; the child's id, or the error number.
std::expected<pid_t, int> spawn_with_output(std::vector<std::string> argv, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The output first: a program started without its standard streams may have been given
  // descriptor 0 for it.
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  const CleanSignalAttributes attributes;

  std::vector<char*> pointers;
  for (std::string& text : argv) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  const int failed =
      ::posix_spawnp(&pid, pointers[0], &actions, attributes.get(), pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::unexpected(failed);
  return pid;
}

}  // namespace

std::optional<PackageFields> parse_package_fields(std::string_view output) {
  std::optional<std::string> package;
  std::optional<std::string> version;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    std::optional<std::string>* field = nullptr;
    std::string_view value;
    for (auto [name, slot] : {std::pair{std::string_view("Package: "), &package},
                              std::pair{std::string_view("Version: "), &version}}) {
      if (line.starts_with(name)) {
        field = slot;
        value = line.substr(name.size());
      }
    }
    // Anything else, a continuation line included, is not what was asked for.
    if (field == nullptr || field->has_value()) return std::nullopt;
    *field = std::string(value);
  }
  if (!package || !version) return std::nullopt;
  return PackageFields{.package = std::move(*package), .version = std::move(*version)};
}

std::expected<std::optional<PackageFields>, std::string> read_package_fields(
    const std::filesystem::path& file) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(io_error_text(errno));
  FileDescriptor reading(ends[0]);
  FileDescriptor writing(ends[1]);
  auto child = spawn_with_output({"dpkg-deb", "--field", file.string(), "Package", "Version"},
                                 writing.get());
  writing.close();
  if (!child) return std::unexpected(io_error_text(child.error()));

  std::string output;
  bool read_whole = false;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(reading.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    read_whole = got == 0;
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  // Closed before the wait: a child still writing then ends instead of waiting for a reader.
  reading.close();
  int status = 0;
  while (::waitpid(*child, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(io_error_text(errno));
  }
  if (!read_whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::optional<PackageFields>();
  return parse_package_fields(output);
}

}  // namespace corvane
