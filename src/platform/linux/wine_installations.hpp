#pragma once
// Where the game is installed in the Wine prefix ($WINEPREFIX, default ~/.wine): the default
// folders on its C: drive, and the game's "InstallPath" value in its system.reg.
#include <filesystem>
#include <optional>

#include "platform/platform.hpp"

namespace corvane {

class WineInstallations : public GameInstallations {
 public:
  std::vector<std::filesystem::path> default_roots() override;
  std::optional<std::string> registered_install_path() override;
  // The Windows path in the prefix as Wine maps it (wine_local_path).
  std::optional<std::filesystem::path> local_path(std::string_view windows_path) override;

  // Nothing when neither WINEPREFIX nor HOME is set. Read anew on every call.
  static std::optional<std::filesystem::path> prefix();
};

}  // namespace corvane
