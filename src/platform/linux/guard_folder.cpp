#include "platform/linux/guard_folder.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"

namespace corvane {

std::expected<void, std::string> check_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    return std::unexpected(fmt::format("{}: {}", folder.string(), os_error_text(errno)));
  }
  if (!S_ISDIR(info.st_mode)) {
    return std::unexpected(fmt::format("{} is not a folder", folder.string()));
  }
  if (info.st_uid != ::geteuid()) {
    return std::unexpected(fmt::format("{} belongs to another user", folder.string()));
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return std::unexpected(fmt::format("{} is open to other users", folder.string()));
  }
  return {};
}

std::expected<std::filesystem::path, std::string> guard_folder(
    const char* runtime_dir, const std::filesystem::path& shared_tmp, std::string_view identifier) {
  if (runtime_dir != nullptr && runtime_dir[0] == '/' && check_private_folder(runtime_dir)) {
    return std::filesystem::path(runtime_dir);
  }
  auto own = shared_tmp / fmt::format("{}-{}", identifier, ::geteuid());
  // An existing entry is never trusted as it is: it may be someone else's folder or a symlink.
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("{}: {}", own.string(), os_error_text(errno)));
  }
  if (auto checked = check_private_folder(own); !checked) return std::unexpected(checked.error());
  return own;
}

}  // namespace corvane
