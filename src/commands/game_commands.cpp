/*
 * Implements the game-folder commands on top of game detection and the config file, treating paths
 * as text in which both backslash and slash separate components. find_installation walks systems
 * and their candidate roots and picks a game by kind; detect_wow_path wraps it for the page.
 * confirm_path checks a chosen AddOns folder, may create it, then stores it; set_game_enabled
 * switches a game inside one config update and answers with the fresh list.
 */
#include "commands/game_commands.hpp"

#include <algorithm>

#include "base/file_system.hpp"
#include "base/text_rules.hpp"
#include "games/game_detection.hpp"
#include "settings/config_file.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Strips every trailing separator, so "C:\" becomes "C:" and "/" becomes empty; callers that need
// a root put one back.
std::string_view without_trailing_separators(std::string_view text) {
  while (!text.empty() && is_separator(text.back())) text.remove_suffix(1);
  return text;
}

// The text before the last component, without its trailing separators unless that would lose a
// root ("C:\", "/").
std::string_view parent_text(std::string_view text) {
  std::size_t cut = text.size();
  while (cut > 0 && !is_separator(text[cut - 1])) --cut;
  std::string_view parent = without_trailing_separators(text.substr(0, cut));
  // Restores one separator after a drive or a bare root: "C:\WoW" trims to "C:", which becomes
  // "C:\"; "/x" trims to "", which becomes "/". A text with no separator gives empty.
  if (cut > 0 && (parent.empty() || parent.back() == ':'))
    parent = text.substr(0, parent.size() + 1);
  return parent;
}

std::string read_utf8_or_empty(const fs::path& file) {
  auto text = read_file(file);
  // A missing file and one that is not valid UTF-8 both give empty text, so callers cannot tell
  // them apart.
  if (!text || !is_valid_utf8(*text)) return {};
  return std::move(*text);
}

// Whether the folder lies in a game folder whose product the program does not support.
bool is_unsupported_game(const fs::path& addons, const fs::path& root) {
  const std::string whole = path_text(addons);
  std::string_view game_folder = parent_text(parent_text(without_trailing_separators(whole)));
  if (game_folder.empty()) return false;
  auto code =
      read_flavor_info(read_utf8_or_empty(fs::path(std::string(game_folder)) / ".flavor.info"));
  // No flavour code means not unsupported; a code absent from .build.info is still judged by
  // flavour_of, with an empty version.
  if (!code) return false;
  const auto versions = parse_build_info(read_utf8_or_empty(root / ".build.info"));
  auto version = versions.find(*code);
  return !flavour_of(*code, version == versions.end() ? std::string_view() : version->second);
}

}  // namespace

std::string install_root_text(std::string_view install_path) {
  std::string_view trimmed = without_trailing_separators(install_path);
  std::size_t cut = trimmed.size();
  while (cut > 0 && !is_separator(trimmed[cut - 1])) --cut;
  std::string_view last = trimmed.substr(cut);
  // The last component counts as a game folder only when it has at least three characters and is
  // wrapped in underscores: "D:\WoW\_retail_\" trims to "D:\WoW\_retail_" and yields "D:\WoW",
  // while "D:\WoW" stays as it is.
  if (last.size() >= 3 && last.front() == '_' && last.back() == '_')
    return std::string(parent_text(trimmed));
  return std::string(trimmed);
}

std::optional<FoundInstallation> find_installation(GameInstallations& installations,
                                                   const std::vector<fs::path>& systems) {
  for (const fs::path& system : systems) {
    // In each system the fixed roots come first, then the folder its registry names.
    std::vector<fs::path> candidates = installations.default_roots(system);
    if (auto registered = installations.registered_install_path(system)) {
      // The registered path is first cut to the game root, then mapped to a local folder, and is
      // dropped when it has no local form.
      if (auto local = installations.local_path(system, install_root_text(*registered)))
        candidates.push_back(*local);
    }

    for (const fs::path& root : candidates) {
      const std::vector<DetectedGame> games = detect_games(root);
      // The first candidate that holds any game ends the search; later roots and systems are not
      // tried.
      if (games.empty()) continue;
      // Preference is retail, then either WoW: Forever kind, then whatever detection listed first.
      auto chosen = std::find_if(games.begin(), games.end(),
                                 [](const DetectedGame& g) { return g.kind == GameKind::retail; });
      if (chosen == games.end()) {
        chosen = std::find_if(games.begin(), games.end(), [](const DetectedGame& g) {
          return g.kind == GameKind::forever || g.kind == GameKind::forever_beta;
        });
      }
      if (chosen == games.end()) chosen = games.begin();
      return FoundInstallation{.system = system, .addons = chosen->addons};
    }
  }
  return std::nullopt;
}

std::optional<std::string> detect_wow_path(GameInstallations& installations) {
  auto found = find_installation(installations, installations.systems());
  if (!found) return std::nullopt;
  return path_text(found->addons);
}

std::expected<void, std::string> confirm_path(const std::string& path) {
  // A name with a NUL byte names no file: the system would only see the part before it, and the
  // folder checked would not be the folder stored.
  if (path.find('\0') != std::string::npos)
    return std::unexpected(std::string("Path does not exist"));
  const fs::path folder = path;
  // A folder inside a game root whose flavour is unsupported is refused before any existence
  // check, so it is never created.
  if (auto root = game_root(folder); root && is_unsupported_game(folder, *root))
    return std::unexpected(
        std::string("This game isn't supported. Choose a Retail or WoW: Forever AddOns folder."));

  std::error_code error;
  fs::path on_disk = folder;
  (void)fs::status(folder, error);
  // On a status error the folder is accepted only if it is a detected game's AddOns folder, and
  // the game's own spelling is what gets created.
  if (error) {
    const auto games = games_for_addons_path(folder).value_or(std::vector<DetectedGame>{});
    auto game = std::find_if(games.begin(), games.end(),
                             [&](const DetectedGame& g) { return same_path(g.addons, folder); });
    if (game == games.end()) return std::unexpected(std::string("Path does not exist"));
    // The game's own folder, spelled as the disk has its Interface folder: the one installs use.
    on_disk = game->addons;
    if (auto made = create_dir_all(on_disk); !made) return made;
  }
  if (!fs::is_directory(on_disk, error))
    return std::unexpected(std::string("Path is not a directory"));

  // Storing a folder always drops every recorded installed version, even when the same path is
  // confirmed again.
  auto saved = update_config([&](AppConfig& config) {
    config.addons_path = path;
    config.installed_versions.clear();
    return true;
  });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

std::vector<GameEntry> list_games() {
  return list_game_entries(read_config());
}

std::expected<std::vector<GameEntry>, std::string> set_game_enabled(const std::string& key,
                                                                    bool enabled) {
  std::string refusal;
  auto saved = update_config([&](AppConfig& config) {
    // The entries are rebuilt from the config being updated, so the check and the change see the
    // same state.
    const std::vector<GameEntry> shown = list_game_entries(config);
    auto entry = std::find_if(shown.begin(), shown.end(),
                              [&](const GameEntry& g) { return !g.key.empty() && g.key == key; });
    if (entry == shown.end()) {
      refusal = "That game isn't installed.";
      return false;
    }
    const bool other_on = std::any_of(shown.begin(), shown.end(), [&](const GameEntry& g) {
      return g.enabled && g.key != entry->key;
    });
    // Refuses only turning off the last enabled game; turning off a game that is already off
    // passes even when no other game is on.
    if (!enabled && entry->enabled && !other_on) {
      refusal = "Keep at least one game on.";
      return false;
    }
    config.games.insert_or_assign(key, enabled);
    // Turning the primary game back on clears the installed versions, as confirming a folder does.
    if (enabled && !entry->enabled && entry->primary) config.installed_versions.clear();
    return true;
  });
  if (!saved) return std::unexpected(saved.error());
  if (!refusal.empty()) return std::unexpected(refusal);
  return list_game_entries(*saved);
}

}  // namespace corvane
