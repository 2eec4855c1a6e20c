/*
 * Works out an installation's root from an AddOns path by taking off its last three components,
 * then lists the game folders under that root and gives each its product code and kind from the
 * root's .build.info and the folder's .flavor.info. detect_games does the work: it scans the
 * folders, sorts them by name, keeps the first folder for each product code (compared
 * case-insensitively) and orders the result by kind and then key. games_for_addons_path chains
 * game_root and detect_games. normalize_path is the one comparison form behind same_path and
 * same_addons_folder.
 */
#include "games/game_detection.hpp"

#include <algorithm>

#include "base/file_system.hpp"
#include "base/text_rules.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_game_folder_name(std::string_view name) {
  // "_retail_" and "___" pass; "__" fails the size check.
  return name.size() >= 3 && name.front() == '_' && name.back() == '_';
}

std::string_view without_trailing_separators(std::string_view text) {
  while (!text.empty() && is_separator(text.back())) text.remove_suffix(1);
  return text;
}

// Takes the last component off `text` (repeated separators count as one) and returns it.
std::string_view pop_component(std::string_view& text) {
  // Trailing separators go first, so "a/_retail_/Interface/AddOns//" yields "AddOns" and leaves
  // "a/_retail_/Interface/". The next call strips that trailing "/" in turn.
  text = without_trailing_separators(text);
  std::size_t cut = text.size();
  while (cut > 0 && !is_separator(text[cut - 1])) --cut;
  std::string_view component = text.substr(cut);
  text = text.substr(0, cut);
  return component;
}

std::string read_text_or_empty(const fs::path& file) {
  auto text = read_file(file);
  // An unreadable file and a file that is not valid UTF-8 both read as empty text, which the
  // parsers treat as no data rather than as a failure.
  if (!text || !is_valid_utf8(*text)) return {};
  return std::move(*text);
}

// The game folder's "Interface" and "AddOns" as the disk spells them: the game finds them in any
// letter case, and a second spelling beside the user's would hide the add-ons in one of them.
fs::path addons_folder_of(const fs::path& game_folder) {
  return child_ignoring_case(child_ignoring_case(game_folder, "Interface"), "AddOns");
}

}  // namespace

std::optional<fs::path> game_root(const fs::path& addons_path) {
  const std::string whole = path_text(addons_path);
  std::string_view text = whole;
  // Trace: "/g/_retail_/Interface/addons" pops "addons", then "Interface", then "_retail_", which
  // leaves "/g/". The parent is "/g". Letter case of the first two components does not matter.
  if (!ascii_iequals(pop_component(text), "addons")) return std::nullopt;
  if (!ascii_iequals(pop_component(text), "interface")) return std::nullopt;
  if (!is_game_folder_name(pop_component(text))) return std::nullopt;

  // The game folder's parent; a lone separator (the file system's root) stays as it is.
  std::string_view parent = without_trailing_separators(text);
  // Example: "/_retail_/Interface/AddOns" leaves "/", which strips to empty, so the "/" is kept as
  // the root. A relative "_retail_/Interface/AddOns" leaves nothing and gives an empty path.
  if (parent.empty() && !text.empty()) parent = text.substr(0, 1);
  return fs::path(std::string(parent));
}

void scan_game_folders(
    const fs::path& root,
    const std::function<void(const std::string& name, const fs::path& path)>& visit) {
  std::error_code error;
  // The error_code overloads keep a missing or unreadable root from throwing: the scan then visits
  // nothing.
  fs::directory_iterator entries(root, error);
  if (error) return;
  for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
    // A failed step ends the scan, and the folders already visited stay visited.
    if (error) break;
    std::error_code entry_error;
    if (!it->is_directory(entry_error) || entry_error) continue;  // follows links to folders
    std::string name = path_text(it->path().filename());
    if (is_game_folder_name(name)) visit(name, it->path());
  }
}

std::vector<DetectedGame> detect_games(const fs::path& root) {
  // Product code to version. Without the file the map is empty and flavour_of gets an empty
  // version.
  const auto versions = parse_build_info(read_text_or_empty(root / ".build.info"));

  std::vector<std::pair<std::string, fs::path>> folders;
  scan_game_folders(root, [&](const std::string& name, const fs::path& path) {
    folders.emplace_back(name, path);
  });
  // Sorting by name and then path makes the result independent of directory order. When two
  // folders name the same code, the one whose name sorts first wins at the duplicate check below.
  std::stable_sort(folders.begin(), folders.end());

  std::vector<DetectedGame> games;
  for (const auto& [name, path] : folders) {
    std::optional<std::string> code = read_flavor_info(read_text_or_empty(path / ".flavor.info"));
    if (!code) {
      // Any folder spelled "_retail_" in some letter case counts as product "wow" when its
      // .flavor.info gives no code. Every other folder without a code is skipped.
      if (!ascii_iequals(name, "_retail_")) continue;
      code = "wow";
    }
    auto version = versions.find(*code);
    auto kind = flavour_of(
        *code, version == versions.end() ? std::string_view() : std::string_view(version->second));
    // flavour_of returns nothing for an unsupported code, so that folder is left out.
    if (!kind) continue;
    const std::string lowered = ascii_lower(*code);
    // "WOW" and "wow" from two folders count as one game, and the key keeps the spelling of the
    // first.
    bool taken = std::any_of(games.begin(), games.end(), [&](const DetectedGame& game) {
      return ascii_lower(game.key) == lowered;
    });
    if (taken) continue;
    games.push_back(DetectedGame{*code, addons_folder_of(path), *kind});
  }
  // Within a kind, keys compare byte by byte, so upper-case codes sort before lower-case ones.
  std::stable_sort(games.begin(), games.end(), [](const DetectedGame& a, const DetectedGame& b) {
    if (a.kind != b.kind) return kind_index(a.kind) < kind_index(b.kind);
    return a.key < b.key;
  });
  return games;
}

std::optional<std::vector<DetectedGame>> games_for_addons_path(const fs::path& addons_path) {
  auto root = game_root(addons_path);
  if (!root) return std::nullopt;
  auto games = detect_games(*root);
  // An empty list is reported like a path outside any game folder, so callers have a single "not
  // recognised" case.
  if (games.empty()) return std::nullopt;
  return games;
}

std::string normalize_path(const fs::path& path) {
  std::string text = path_text(path);
  // Example: "C:/Games/AddOns/" becomes "c:\games\addons". The comparison is purely textual: ".."
  // and links are not resolved, and non-ASCII letters keep their case.
  std::replace(text.begin(), text.end(), '/', '\\');
  while (!text.empty() && text.back() == '\\') text.pop_back();
  return ascii_lower(text);
}

bool same_path(const fs::path& a, const fs::path& b) {
  return normalize_path(a) == normalize_path(b);
}

bool same_addons_folder(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // An unset folder matches nothing, not even another unset one.
  return a && b && same_path(*a, *b);
}

}  // namespace corvane
