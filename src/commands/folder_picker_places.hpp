#pragma once
// Where the folder picker opens, and the folders it offers beside the desktop's own places: the
// game's systems are hidden folders (~/.wine, ~/.local/share/Steam/...) that a player browsing
// from home never sees.
#include <filesystem>
#include <vector>

#include "platform/platform.hpp"

namespace corvane {

struct FolderPickerPlaces {
  std::filesystem::path start;  // empty: the picker's own choice
  std::vector<std::filesystem::path> shortcuts;
};

// Starts in the chosen AddOns folder when it is set and is a folder; else on the C: drive of the
// first system that holds the game (find_installation); else in the first system; else at
// home. Offers every system.
FolderPickerPlaces folder_picker_places(GameInstallations& installations);

}  // namespace corvane
