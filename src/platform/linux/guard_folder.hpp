#pragma once
// Where the single-instance guard keeps its lock file and its socket: a folder that only the
// user can reach, so that nobody else can take the lock or stand in for the running copy.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Whether `folder` is a real folder (not a symlink) owned by this user with no group or other
// access; the reason when not.
std::expected<void, std::string> check_private_folder(const std::filesystem::path& folder);

// The user's cache home: `xdg_cache_home` ($XDG_CACHE_HOME) when it is absolute, else
// `home`/.cache when `home` ($HOME) is absolute; empty when neither is (either may be null).
std::filesystem::path cache_home(const char* xdg_cache_home, const char* home);

// The folders that guard_folder chooses from.
struct GuardPlaces {
  std::optional<std::string> runtime_dir;  // $XDG_RUNTIME_DIR
  std::filesystem::path shared_tmp;        // /tmp
  std::filesystem::path cache_home;        // see cache_home()
};

// The places of this process's environment: $XDG_RUNTIME_DIR, /tmp and the cache home.
GuardPlaces guard_places_from_environment();

// `runtime_dir` ($XDG_RUNTIME_DIR, may be null) when it passes the check; otherwise the folder
// `identifier`-UID under `shared_tmp`, created 0700 when missing and then checked the same way.
// Another user can take that name first: then the folder `identifier` under `cache_home`, of
// the user's own, created 0700 (with its missing parents) and checked the same way. Once that
// folder exists it is chosen before the shared one.
std::expected<std::filesystem::path, std::string> guard_folder(
    const char* runtime_dir, const std::filesystem::path& shared_tmp,
    const std::filesystem::path& cache_home, std::string_view identifier);

}  // namespace corvane
