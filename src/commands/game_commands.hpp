#pragma once
// The page's commands for the game folders: propose, confirm, list and switch games.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "games/game_list.hpp"
#include "platform/platform.hpp"

namespace corvane {

// The game that detection proposes, and the system it was found in.
struct FoundInstallation {
  std::filesystem::path system;
  std::filesystem::path addons;
};

// The best game of the first of the systems that holds one: in each system its default folders
// are tried first, then its registered install folder; nothing when none holds a game.
std::optional<FoundInstallation> find_installation(
    GameInstallations& installations, const std::vector<std::filesystem::path>& systems);

// The AddOns folder that find_installation proposes in all systems; nothing when there is none.
// Never fails.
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
