#include "platform/linux/deb_installer_launch.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/os_error.hpp"
#include "platform/linux/deb_package_fields.hpp"
#include "platform/linux/package_layout.hpp"
#include "platform/linux/start_after_exit.hpp"

namespace corvane {
namespace {

constexpr std::string_view own_package = "corvane-updater";

// How long apt waits for a dpkg lock that another package tool holds: long enough for an
// unattended upgrade to finish, bounded because the program stays gone until the install ends.
constexpr int dpkg_lock_timeout_seconds = 120;

// The folder for the package: TMPDIR, unless it is unset or empty, else /tmp. apt reads a path
// that is not absolute as a package name, and one with a ":" as a package with an architecture
// (and then installs nothing and succeeds): such a TMPDIR gives way to /tmp.
std::filesystem::path temporary_base() {
  const std::filesystem::path fallback = "/tmp";
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir == nullptr || tmpdir[0] == '\0') return fallback;
  std::error_code error;
  const auto base = std::filesystem::absolute(tmpdir, error);
  if (error || base.native().find(':') != std::string::npos) return fallback;
  return base;
}

std::expected<std::filesystem::path, std::string> new_temporary_folder() {
  std::string pattern = (temporary_base() / "corvane-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return std::unexpected(std::string("failed to create temporary directory"));
  return std::filesystem::path(pattern);
}

std::expected<void, std::string> write_new_file(const std::filesystem::path& file,
                                                std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(io_error_text(errno));
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      const int code = errno;
      ::close(fd);
      return std::unexpected(io_error_text(code));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0) return std::unexpected(io_error_text(errno));
  return {};
}

// The package must be the release that was offered: a manifest naming another signed package
// (an older release, another program) would otherwise install it, or offer the same version
// again after every restart.
std::expected<void, std::string> require_offered_release(const std::filesystem::path& package,
                                                         const std::string& version) {
  auto fields = read_package_fields(package);
  if (!fields) return std::unexpected(fields.error());
  if (*fields != PackageFields{.package = std::string(own_package), .version = version})
    return std::unexpected(
        fmt::format("the downloaded package is not {} {}", own_package, version));
  return {};
}

void end_now(int status) {
  std::fflush(nullptr);
  // No static destructors: other threads are still running.
  std::_Exit(status);
}

}  // namespace

std::vector<std::string> install_command(const std::filesystem::path& package, bool as_root) {
  // apt, unlike dpkg -i, fetches new dependencies or refuses before it unpacks anything, so a
  // refused install leaves the old program whole. pkexec clears the environment: the front end
  // goes through env.
  std::vector<std::string> command = {
      "env",
      "DEBIAN_FRONTEND=noninteractive",
      "apt-get",
      "install",
      "-y",
      "-o",
      fmt::format("DPkg::Lock::Timeout={}", dpkg_lock_timeout_seconds),
      package.string()};
  if (!as_root) command.insert(command.begin(), "pkexec");
  return command;
}

std::vector<std::string> installed_release_query() {
  return {"dpkg-query", "-W", "-f", "${Status} ${Version}", std::string(own_package)};
}

std::string installed_release_status(const std::string& version) {
  return "install ok installed " + version;
}

NextStart program_next_start() {
  return NextStart{.installed = installed_program(), .running = running_executable()};
}

DebInstallerLaunch::DebInstallerLaunch(NextStart next, std::function<void(int)> end_program)
    : next_(std::move(next)),
      end_program_(end_program ? std::move(end_program) : std::function<void(int)>(end_now)) {}

std::expected<void, std::string> DebInstallerLaunch::start(
    const VerifiedInstaller& installer, const std::vector<std::string>& program_args) {
  if (installer.kind != InstallerKind::deb)
    return std::unexpected(std::string("invalid updater binary format"));
  if (next_.installed.empty() || next_.running.empty())
    return std::unexpected(io_error_text(ENOENT));

  auto folder = new_temporary_folder();
  if (!folder) return std::unexpected(folder.error());
  const auto package = *folder / "corvane-updater.deb";
  auto written = write_new_file(package, installer.bytes);
  if (written) written = require_offered_release(package, installer.version);
  if (written) {
    written = start_after_exit(
        AfterExit{.first = install_command(package, ::geteuid() == 0),
                  .confirm = installed_release_query(),
                  .confirm_output = installed_release_status(installer.version),
                  .remove_file = package,
                  .on_success = {.program = next_.installed, .arguments = program_args},
                  .on_failure = {.program = next_.running, .arguments = program_args}});
  }
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
    return std::unexpected(written.error());
  }
  end_program_(0);
  return {};
}

}  // namespace corvane
