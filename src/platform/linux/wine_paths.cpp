#include "platform/linux/wine_paths.hpp"

#include <string>

#include "base/file_system.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// Where the drive's dosdevices link leads, so that the path names the folder as this system
// knows it (the one the folder picker gives): c: -> ../drive_c, z: -> / in a new prefix.
std::optional<fs::path> drive_folder(const fs::path& prefix, char letter) {
  const fs::path entry = prefix / "dosdevices" / std::string{letter, ':'};
  std::error_code error;
  const fs::path target = fs::read_symlink(entry, error);
  if (!error)
    return target.is_absolute() ? target : (entry.parent_path() / target).lexically_normal();
  if (fs::exists(fs::symlink_status(entry, error))) return entry;
  if (letter == 'c') return prefix / "drive_c";
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> wine_local_path(const fs::path& prefix, std::string_view windows_path) {
  if (!prefix.is_absolute() || windows_path.size() < 2 || windows_path[1] != ':')
    return std::nullopt;
  const char letter = static_cast<char>(windows_path[0] | 0x20);
  if (letter < 'a' || letter > 'z') return std::nullopt;
  auto drive = drive_folder(prefix, letter);
  if (!drive) return std::nullopt;
  return wine_path_below(std::move(*drive), windows_path.substr(2));
}

fs::path wine_path_below(fs::path folder, std::string_view relative) {
  while (!relative.empty()) {
    const std::size_t cut = std::min(relative.find_first_of("\\/"), relative.size());
    if (cut > 0) folder = child_ignoring_case(folder, std::string(relative.substr(0, cut)));
    relative.remove_prefix(std::min(cut + 1, relative.size()));
  }
  return folder;
}

}  // namespace corvane
