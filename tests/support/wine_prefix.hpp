#pragma once
// Wine prefixes for tests, laid out as wineboot leaves them, and the game in them as its
// installer leaves it.
#include <filesystem>
#include <string_view>
#include <vector>

namespace corvane::testing {

// system.reg, user.reg and userdef.reg with their headers, drive_c with its usual folders, and
// dosdevices with c: -> ../drive_c and z: -> /.
void make_wine_prefix(const std::filesystem::path& prefix);

// The game's install key in the prefix's system.reg with its "InstallPath" value, a Windows path
// written as Wine writes one (every backslash doubled).
void register_game(const std::filesystem::path& prefix, std::string_view install_path);

// Lutris's game file in `home` for a game installed into `prefix` (the text as Lutris writes it).
void lutris_game_file(const std::filesystem::path& home, std::string_view slug,
                      std::string_view prefix);

// A Proton prefix of the Steam library for the app id, with the files Proton keeps beside it.
// Answers the prefix (compatdata/ID/pfx).
std::filesystem::path proton_prefix(const std::filesystem::path& library, std::string_view app_id);

// The library list of a Steam folder (steamapps/libraryfolders.vdf), as Steam writes it.
void steam_library_list(const std::filesystem::path& steam,
                        const std::vector<std::filesystem::path>& libraries);

// A bottle as Bottles makes one in its folder (bottles/NAME with its bottle.yml). Answers it.
std::filesystem::path bottle(const std::filesystem::path& bottles, std::string_view name);

// A Retail game in the installation folder: _retail_ with its .flavor.info and an empty
// Interface/AddOns. Answers the AddOns folder.
std::filesystem::path install_retail(const std::filesystem::path& root);

}  // namespace corvane::testing
