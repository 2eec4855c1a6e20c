#pragma once
// Where the game is installed in the Wine prefix ($WINEPREFIX, default ~/.wine): the default
// folders under its drive_c, and the game's "InstallPath" value in its system.reg.
#include <filesystem>
#include <optional>

#include "platform/platform.hpp"

namespace corvane {

class WineInstallations : public GameInstallations {
 public:
  std::vector<std::filesystem::path> default_roots() override;
  std::optional<std::string> registered_install_path() override;
  // "C:\..." (either separator) under the prefix's drive_c; nothing for any other drive.
  std::optional<std::filesystem::path> local_path(std::string_view windows_path) override;

  // Nothing when neither WINEPREFIX nor HOME is set. Read anew on every call.
  static std::optional<std::filesystem::path> prefix();
};

}  // namespace corvane
