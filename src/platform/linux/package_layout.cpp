/*
 * Finds the program's own files from its executable's path. The running executable comes from
 * /proc/self/exe. The private folder is derived from it as ../lib/corvane-updater, and helper
 * executables are looked up beside the executable or in that folder. A package-kind marker in the
 * private folder decides whether the executable counts as running from a package, and that in turn
 * decides the icon check and which program a later start names.
 */
#include "platform/linux/package_layout.hpp"

#include <unistd.h>

#include "base/file_system.hpp"
#include "base/text_rules.hpp"

namespace corvane {
namespace {

constexpr const char* program_name = "corvane-updater";
constexpr const char* window_name = "corvane-window";
constexpr const char* network_worker_name = "corvane-net";
constexpr const char* marker_name = "package-kind";

}  // namespace

std::filesystem::path running_executable() {
  std::error_code error;
  const std::string link = std::filesystem::read_symlink("/proc/self/exe", error).string();
  // An unreadable link gives an empty path, which program_to_start passes on as empty.
  if (error) return {};
  return executable_from_link(link);
}

std::filesystem::path executable_from_link(std::string_view link_text) {
  constexpr std::string_view replaced = " (deleted)";
  // For example, "/usr/bin/corvane-updater (deleted)" gives /usr/bin/corvane-updater.
  if (link_text.ends_with(replaced)) link_text.remove_suffix(replaced.size());
  return std::filesystem::path(link_text);
}

std::filesystem::path installed_program() {
  return std::filesystem::path(CORVANE_PACKAGE_PREFIX) / "bin" / program_name;
}

std::filesystem::path private_files_folder(const std::filesystem::path& executable) {
  // For example, /usr/bin/corvane-updater gives /usr/lib/corvane-updater.
  return executable.parent_path().parent_path() / "lib" / "corvane-updater";
}

namespace {

// Beside the executable (a build tree), else in the private files folder (a package).
std::optional<std::filesystem::path> private_executable(const std::filesystem::path& executable,
                                                        const char* name) {
  // The folder beside the executable is tried first, so in a build tree its own helper is chosen
  // ahead of any packaged one.
  for (const auto& candidate :
       {executable.parent_path() / name, private_files_folder(executable) / name}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> window_executable(const std::filesystem::path& executable) {
  return private_executable(executable, window_name);
}

std::optional<std::filesystem::path> network_worker_executable(
    const std::filesystem::path& executable) {
  return private_executable(executable, network_worker_name);
}

std::optional<std::string> package_kind(const std::filesystem::path& executable) {
  auto text = read_file(private_files_folder(executable) / marker_name);
  if (!text) return std::nullopt;
  const std::string_view kind = trim_white_space(*text);
  // A marker holding only white space counts as no package.
  if (kind.empty()) return std::nullopt;
  return std::string(kind);
}

bool package_theme_has_icon(const std::filesystem::path& executable, std::string_view icon_name) {
  if (!package_kind(executable)) return false;
  const auto theme = executable.parent_path().parent_path() / "share" / "icons" / "hicolor";
  const std::string file = std::string(icon_name) + ".png";
  std::error_code error;
  // A missing or unreadable theme folder sets error and yields no entries, so the result is false.
  // Otherwise each size folder is checked for apps/<icon_name>.png.
  for (const auto& size : std::filesystem::directory_iterator(theme, error)) {
    std::error_code missing;
    if (std::filesystem::is_regular_file(size.path() / "apps" / file, missing)) return true;
  }
  return false;
}

std::filesystem::path program_to_start(const std::filesystem::path& executable) {
  if (executable.empty()) return {};
  return package_kind(executable) ? installed_program() : executable;
}

}  // namespace corvane
