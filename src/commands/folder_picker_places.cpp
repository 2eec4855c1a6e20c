/*
 * Picks the folder picker's start folder by falling through four choices in order, and offers
 * every system from the installations as shortcuts.
 */
#include "commands/folder_picker_places.hpp"

#include "base/xdg_folders.hpp"
#include "commands/game_commands.hpp"
#include "settings/config_file.hpp"

namespace corvane {
namespace fs = std::filesystem;

FolderPickerPlaces folder_picker_places(GameInstallations& installations) {
  FolderPickerPlaces places{.start = {}, .shortcuts = installations.systems()};
  std::error_code error;
  if (const auto chosen = read_config().addons_path;
      chosen && !chosen->empty() && fs::is_directory(*chosen, error)) {
    places.start = *chosen;
  } else if (auto found = find_installation(installations, places.shortcuts)) {
    // Opens on the system's C: drive mapped to a local folder, or on the system folder itself when
    // there is no such mapping.
    places.start = installations.local_path(found->system, "C:\\").value_or(found->system);
  } else if (!places.shortcuts.empty()) {
    places.start = places.shortcuts.front();
  } else {
    places.start = home_folder();
  }
  return places;
}

}  // namespace corvane
