/*
 * Answers the GameInstallations questions for Linux, where each system is a Wine prefix that
 * wine_prefixes finds. The two default folders and the registered InstallPath text become local
 * paths through wine_local_path. The registry value is read from the prefix's system.reg with
 * wine_registry_text.
 */
#include "platform/linux/wine_installations.hpp"

#include <array>
#include <cstdlib>

#include "base/file_system.hpp"
#include "platform/linux/wine_paths.hpp"
#include "platform/linux/wine_prefixes.hpp"
#include "platform/linux/wine_registry.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view game_key =
    "Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft";

constexpr std::array<std::string_view, 2> default_windows_roots = {
    "C:\\Program Files (x86)\\World of Warcraft", "C:\\Program Files\\World of Warcraft"};

// An unset variable gives an empty string, which wine_prefixes takes as none.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::vector<fs::path> WineInstallations::systems() {
  return wine_prefixes(environment("WINEPREFIX"), environment("HOME"));
}

std::vector<fs::path> WineInstallations::default_roots(const fs::path& prefix) {
  std::vector<fs::path> roots;
  // A default folder whose drive the prefix lacks is left out; the x86 folder comes first.
  for (std::string_view root : default_windows_roots) {
    if (auto local = local_path(prefix, root)) roots.push_back(std::move(*local));
  }
  return roots;
}

std::optional<std::string> WineInstallations::registered_install_path(const fs::path& prefix) {
  auto file = read_file(prefix / "system.reg");
  if (!file) return std::nullopt;
  return wine_registry_text(*file, game_key, "InstallPath");
}

std::optional<fs::path> WineInstallations::local_path(const fs::path& prefix,
                                                      std::string_view windows_path) {
  return wine_local_path(prefix, windows_path);
}

}  // namespace corvane
