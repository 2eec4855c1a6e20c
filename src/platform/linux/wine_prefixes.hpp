#pragma once
// The Wine prefixes of this user, wherever a game manager keeps them.
#include <filesystem>
#include <string_view>
#include <vector>

namespace corvane {

// Every prefix once, by its real path, in this order: `wineprefix` (the WINEPREFIX variable;
// empty: none); ~/.wine; the prefixes that Lutris's game files name
// (~/.config/lutris/games/*.yml) and the folders of ~/Games; the compatdata/*/pfx folders of
// every Steam library (~/.local/share/Steam, ~/.steam/steam, the Flatpak Steam's, each followed
// by the libraries its steamapps/libraryfolders.vdf lists); the bottles of Bottles (its own
// and the Flatpak's). A prefix is a folder with a system.reg and a drive_c that belongs to this
// user, as Wine asks; anything else is passed over. Folders of one level are listed in byte
// order of their names; nothing is searched deeper, and a missing or unreadable file only
// removes what it would have named. `home` empty: only `wineprefix`.
std::vector<std::filesystem::path> wine_prefixes(std::string_view wineprefix,
                                                 const std::filesystem::path& home);

}  // namespace corvane
