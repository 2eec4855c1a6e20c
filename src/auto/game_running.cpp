#include "auto/game_running.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/file_system.hpp"
#include "base/text_rules.hpp"
#include "games/game_detection.hpp"
#include "games/game_list.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// Compared after lower-casing, and only when the process's place cannot be read.
constexpr std::array<std::string_view, 6> fixed_client_names = {
    "wow.exe", "wowt.exe", "wowb.exe", "wowclassic.exe", "wowclassict.exe", "wowclassicb.exe"};

bool is_client_name(std::string_view lower_name) {
  return lower_name.starts_with("wow") && lower_name.ends_with(".exe");
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The text without its last component and the separators before it (a lone root stays);
// nothing for a root, a bare name or the empty text.
std::optional<std::string_view> parent_text(std::string_view text) {
  while (!text.empty() && is_separator(text.back())) text.remove_suffix(1);
  std::size_t cut = text.size();
  while (cut > 0 && !is_separator(text[cut - 1])) --cut;
  if (cut == text.size()) return std::nullopt;
  std::string_view parent = text.substr(0, cut);
  while (parent.size() > 1 && is_separator(parent.back())) parent.remove_suffix(1);
  if (parent.empty()) return std::nullopt;
  return parent;
}

// The folder two levels above `addons`, where the game's client lives; nothing when the path has
// fewer levels.
std::optional<fs::path> game_folder(const fs::path& addons) {
  const std::string whole = path_text(addons);
  const auto interface = parent_text(whole);
  if (!interface) return std::nullopt;
  const auto game = parent_text(*interface);
  if (!game) return std::nullopt;
  return fs::path(std::string(*game));
}

// Where a folder really is, its links followed as far as it exists, so that every spelling of
// one folder is that folder: a game reached through a link (Steam's ~/.steam/steam leads to
// ~/.local/share/Steam) may be chosen through one spelling and run through another. A relative
// path says nothing about where it is and stays as written.
fs::path real_place(const fs::path& path) {
  if (!path.is_absolute()) return path;
  std::error_code error;
  fs::path real = fs::weakly_canonical(path, error);
  return error ? path : real;
}

std::vector<fs::path> game_folders(const AppConfig& config) {
  std::vector<fs::path> folders;
  for (const GameEntry& entry : list_game_entries(config)) {
    if (auto folder = game_folder(entry.addons)) folders.push_back(real_place(*folder));
  }
  return folders;
}

bool is_client(ProcessList& processes, const ProcessEntry& process,
               const std::vector<fs::path>& folders) {
  const std::string name = ascii_lower(utf8_lossy(process.name));
  if (!is_client_name(name)) return false;
  const std::optional<fs::path> image = processes.image_path(process);
  if (!image) {
    return std::find(fixed_client_names.begin(), fixed_client_names.end(), name) !=
           fixed_client_names.end();
  }
  if (!is_client_name(ascii_lower(path_text(image->filename())))) return false;
  const fs::path place = real_place(image->parent_path());
  return std::any_of(folders.begin(), folders.end(),
                     [&](const fs::path& folder) { return same_path(place, folder); });
}

}  // namespace

bool is_game_running(ProcessList& processes, const AppConfig& config) {
  const std::vector<fs::path> folders = game_folders(config);
  const auto snapshot = processes.snapshot();
  if (!snapshot) return false;
  return std::any_of(snapshot->begin(), snapshot->end(), [&](const ProcessEntry& process) {
    return is_client(processes, process, folders);
  });
}

}  // namespace corvane
