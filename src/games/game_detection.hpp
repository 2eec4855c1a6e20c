#pragma once
// Finding an installation's root from an AddOns folder, the games installed under that root, and
// the one way the program compares paths.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "games/game_kind.hpp"

namespace corvane {

struct DetectedGame {
  std::string key;  // the product code, or "wow" for a "_retail_" folder that names none
  // The game folder's Interface/AddOns, each spelled as on disk when it exists in some letter case.
  std::filesystem::path addons;
  GameKind kind;

  bool operator==(const DetectedGame&) const = default;
};

// The root above root/_game_/Interface/AddOns; nothing when the path does not end that way.
// "\" and "/" both separate components.
std::optional<std::filesystem::path> game_root(const std::filesystem::path& addons_path);

// Calls `visit(name, path)` for every folder of the root (links to folders included) whose name
// has at least 3 bytes and starts and ends with "_". Unreadable entries are skipped.
void scan_game_folders(
    const std::filesystem::path& root,
    const std::function<void(const std::string& name, const std::filesystem::path& path)>& visit);

// The supported games under a root, by kind and then key. Never fails: anything unreadable is
// skipped.
std::vector<DetectedGame> detect_games(const std::filesystem::path& root);

// The games installed beside an AddOns folder; nothing when there is no root or no game.
std::optional<std::vector<DetectedGame>> games_for_addons_path(
    const std::filesystem::path& addons_path);

// The comparison form: "/" turned into "\", trailing "\" removed, ASCII letters lower-cased.
std::string normalize_path(const std::filesystem::path& path);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether two settings' AddOns folders are one folder: both set and the same path. What was read
// from or written into one folder is recorded only while the settings still name it.
bool same_addons_folder(const std::optional<std::string>& a, const std::optional<std::string>& b);

}  // namespace corvane
