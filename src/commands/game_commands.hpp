#pragma once
// The page's commands for the game folders: propose, confirm, list and switch games.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "games/game_list.hpp"
#include "platform/platform.hpp"

namespace corvane {

// The AddOns folder of the best game found in the default folders or the registered one;
// nothing when there is none. Never fails.
std::optional<std::string> detect_wow_path(GameInstallations& installations);

// The folder a registered install path names: the path without trailing separators, or the
// folder above it when it ends in a game folder such as "_retail_".
std::string install_root_text(std::string_view install_path);

// Checks the chosen AddOns folder (creating it when it is a known game's missing AddOns folder)
// and stores it.
std::expected<void, std::string> confirm_path(const std::string& path);

std::vector<GameEntry> list_games();

std::expected<std::vector<GameEntry>, std::string> set_game_enabled(const std::string& key,
                                                                    bool enabled);

}  // namespace corvane
