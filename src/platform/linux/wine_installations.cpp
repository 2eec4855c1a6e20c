#include "platform/linux/wine_installations.hpp"

#include <array>
#include <cstdlib>

#include "base/file_system.hpp"
#include "platform/linux/wine_paths.hpp"
#include "platform/linux/wine_registry.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view game_key =
    "Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft";

constexpr std::array<std::string_view, 2> default_windows_roots = {
    "C:\\Program Files (x86)\\World of Warcraft", "C:\\Program Files\\World of Warcraft"};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::optional<fs::path> WineInstallations::prefix() {
  if (std::string prefix = environment("WINEPREFIX"); !prefix.empty()) return prefix;
  if (std::string home = environment("HOME"); !home.empty()) return fs::path(home) / ".wine";
  return std::nullopt;
}

std::vector<fs::path> WineInstallations::default_roots() {
  std::vector<fs::path> roots;
  for (std::string_view root : default_windows_roots) {
    if (auto local = local_path(root)) roots.push_back(std::move(*local));
  }
  return roots;
}

std::optional<std::string> WineInstallations::registered_install_path() {
  auto root = prefix();
  if (!root) return std::nullopt;
  auto file = read_file(*root / "system.reg");
  if (!file) return std::nullopt;
  return wine_registry_text(*file, game_key, "InstallPath");
}

std::optional<fs::path> WineInstallations::local_path(std::string_view windows_path) {
  auto root = prefix();
  if (!root) return std::nullopt;
  return wine_local_path(*root, windows_path);
}

}  // namespace corvane
