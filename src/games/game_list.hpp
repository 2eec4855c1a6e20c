#pragma once
// The games of the chosen AddOns folder with their on/off state, and where an add-on goes.
#include <filesystem>
#include <string>
#include <vector>

#include "games/game_kind.hpp"
#include "settings/app_config.hpp"

namespace corvane {

struct GameEntry {
  std::string
      key;  // product code; the key of its switch in AppConfig::games; empty for the fallback
  std::string name;
  GameKind kind;
  std::filesystem::path addons;
  bool enabled;
  bool primary;  // the folder the user chose

  bool operator==(const GameEntry&) const = default;
};

struct InstallTarget {
  const GameEntry* game;
  // Top-level archive folders to unpack there; empty means all of them.
  std::vector<std::string> folders;
};

// Empty without a configured folder; a single "AddOns" entry for a folder in which no game is
// recognised. When the settings switch every game off, the list switches the defaults back on
// (never written to the settings).
std::vector<GameEntry> list_game_entries(const AppConfig& config);

// One target per enabled game; WoW: Forever games only when the add-on lists `forever` folders.
// The targets refer to entries of `games`, which must outlive them.
std::vector<InstallTarget> addon_target_folders(const std::vector<GameEntry>& games,
                                                const std::vector<std::string>& forever);

}  // namespace corvane
