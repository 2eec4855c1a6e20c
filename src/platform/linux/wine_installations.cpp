#include "platform/linux/wine_installations.hpp"

#include <cstdlib>

#include "base/file_system.hpp"
#include "platform/linux/wine_registry.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view game_key =
    "Software\\Wow6432Node\\Blizzard Entertainment\\World of Warcraft";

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
  auto drive = local_path("C:\\");
  if (!drive) return {};
  return {*drive / "Program Files (x86)" / "World of Warcraft",
          *drive / "Program Files" / "World of Warcraft"};
}

std::optional<std::string> WineInstallations::registered_install_path() {
  auto root = prefix();
  if (!root) return std::nullopt;
  auto file = read_file(*root / "system.reg");
  if (!file) return std::nullopt;
  return wine_registry_text(*file, game_key, "InstallPath");
}

std::optional<fs::path> WineInstallations::local_path(std::string_view windows_path) {
  if (windows_path.size() < 2 || (windows_path[0] != 'C' && windows_path[0] != 'c') ||
      windows_path[1] != ':')
    return std::nullopt;
  auto root = prefix();
  if (!root) return std::nullopt;
  fs::path path = *root / "drive_c";
  std::string_view rest = windows_path.substr(2);
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("\\/");
    std::string_view component = rest.substr(0, cut);
    if (!component.empty()) path /= std::string(component);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return path;
}

}  // namespace corvane
