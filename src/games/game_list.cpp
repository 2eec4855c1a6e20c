/*
 * Builds the game list from the configured AddOns folder. Each detected game gets its stored
 * switch or its kind's default, plus a primary mark when it is the chosen folder, and
 * ensure_one_enabled then makes sure at least one entry is on. addon_target_folders turns the
 * enabled entries into install targets that point back into the list.
 */
#include "games/game_list.hpp"

#include <algorithm>

#include "games/game_detection.hpp"

namespace corvane {
namespace {

// When nothing would be switched on, the list switches on the default-on kinds, else the chosen
// folder's game, else the first game.
void ensure_one_enabled(std::vector<GameEntry>& entries) {
  if (std::any_of(entries.begin(), entries.end(), [](const GameEntry& e) { return e.enabled; }))
    return;
  if (std::any_of(entries.begin(), entries.end(),
                  [](const GameEntry& e) { return on_by_default(e.kind); })) {
    // Every entry takes its default here, so a default-off entry stays off. Example: retail_ptr
    // and forever are both off, so forever comes on and retail_ptr stays off.
    for (GameEntry& e : entries) e.enabled = on_by_default(e.kind);
  } else if (std::any_of(entries.begin(), entries.end(),
                         [](const GameEntry& e) { return e.primary; })) {
    for (GameEntry& e : entries) e.enabled = e.primary;
  } else if (!entries.empty()) {
    // An empty list is left as it is.
    entries.front().enabled = true;
  }
}

}  // namespace

std::vector<GameEntry> list_game_entries(const AppConfig& config) {
  if (!config.addons_path) return {};
  const std::filesystem::path chosen = *config.addons_path;
  auto detected = games_for_addons_path(chosen);
  // The fallback entry has an empty key, so no stored switch applies to it. It is on and primary,
  // and as retail it receives every archive folder.
  if (!detected) return {GameEntry{"", "AddOns", GameKind::retail, chosen, true, true}};

  std::vector<GameEntry> entries;
  for (const DetectedGame& game : *detected) {
    auto stored = config.games.find(game.key);
    // primary uses same_path, so a configured path that differs only in separators, trailing "\"
    // or ASCII case still matches.
    entries.push_back(GameEntry{
        .key = game.key,
        .name = std::string(display_name(game.kind)),
        .kind = game.kind,
        .addons = game.addons,
        .enabled = stored != config.games.end() ? stored->second : on_by_default(game.kind),
        .primary = same_path(game.addons, chosen),
    });
  }
  ensure_one_enabled(entries);
  return entries;
}

std::vector<InstallTarget> addon_target_folders(const std::vector<GameEntry>& games,
                                                const std::vector<std::string>& forever) {
  std::vector<InstallTarget> targets;
  for (const GameEntry& game : games) {
    if (!game.enabled) continue;
    if (!is_forever_family(game.kind)) {
      // An empty folder list means the whole archive is unpacked into this game.
      targets.push_back(InstallTarget{&game, {}});
    } else if (!forever.empty()) {
      targets.push_back(InstallTarget{&game, forever});
    }
  }
  return targets;
}

}  // namespace corvane
