#include "platform/linux/guard_folder.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/os_error.hpp"

namespace corvane {
namespace {

bool is_absolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

// `folder` made 0700 when missing (an existing one is never trusted as it is: it may be someone
// else's folder or a symlink), then checked.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("{}: {}", folder.string(), os_error_text(errno)));
  }
  return check_private_folder(folder);
}

}  // namespace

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

std::filesystem::path cache_home(const char* xdg_cache_home, const char* home) {
  // A relative folder would depend on where each launch starts, and two launches must meet.
  if (is_absolute(xdg_cache_home)) return xdg_cache_home;
  if (is_absolute(home)) return std::filesystem::path(home) / ".cache";
  return {};
}

GuardPlaces guard_places_from_environment() {
  GuardPlaces places{.runtime_dir = std::nullopt,
                     .shared_tmp = "/tmp",
                     .cache_home = cache_home(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"))};
  if (const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR")) places.runtime_dir = runtime_dir;
  return places;
}

std::expected<std::filesystem::path, std::string> guard_folder(
    const char* runtime_dir, const std::filesystem::path& shared_tmp,
    const std::filesystem::path& cache_home, std::string_view identifier) {
  if (is_absolute(runtime_dir) && check_private_folder(runtime_dir)) {
    return std::filesystem::path(runtime_dir);
  }
  const bool has_cache_home = cache_home.is_absolute();
  auto own = cache_home / identifier;
  // Once a launch has fallen back on the cache home, every later one goes there too: the other
  // user can give the shared name up again at any time, and the copies must still meet.
  if (has_cache_home && check_private_folder(own)) return own;

  auto shared = shared_tmp / fmt::format("{}-{}", identifier, ::geteuid());
  auto in_shared = make_private_folder(shared);
  if (in_shared) return shared;

  // Anyone can make the name in the shared folder first. Left without a folder, every launch
  // would run as a first copy; the cache home is the user's own.
  if (!has_cache_home) {
    return std::unexpected(fmt::format("{}; no cache home to fall back on", in_shared.error()));
  }
  std::error_code error;
  std::filesystem::create_directories(cache_home, error);
  if (error) {
    return std::unexpected(
        fmt::format("{}; {}: {}", in_shared.error(), cache_home.string(), error.message()));
  }
  if (auto in_cache = make_private_folder(own); !in_cache) {
    return std::unexpected(fmt::format("{}; {}", in_shared.error(), in_cache.error()));
  }
  return own;
}

}  // namespace corvane
