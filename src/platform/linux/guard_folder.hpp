#pragma once
// Where the single-instance guard keeps its lock file and its socket: a folder that only the
// user can reach, so that nobody else can take the lock or stand in for the running copy.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// Whether `folder` is a real folder (not a symlink) owned by this user with no group or other
// access; the reason when not.
std::expected<void, std::string> check_private_folder(const std::filesystem::path& folder);

// `runtime_dir` ($XDG_RUNTIME_DIR, may be null) when it passes the check; otherwise the folder
// `identifier`-UID under `shared_tmp`, created 0700 when missing and then checked the same way.
std::expected<std::filesystem::path, std::string> guard_folder(
    const char* runtime_dir, const std::filesystem::path& shared_tmp, std::string_view identifier);

}  // namespace corvane
