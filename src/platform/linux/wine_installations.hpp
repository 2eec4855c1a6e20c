#pragma once
// Where the game is installed in the user's Wine prefixes (wine_prefixes, with $WINEPREFIX and
// $HOME read anew on every call): the default folders on each prefix's C: drive, and the game's
// "InstallPath" value in its system.reg.
#include <filesystem>
#include <optional>

#include "platform/platform.hpp"

namespace corvane {

class WineInstallations : public GameInstallations {
 public:
  std::vector<std::filesystem::path> systems() override;
  std::vector<std::filesystem::path> default_roots(const std::filesystem::path& prefix) override;
  std::optional<std::string> registered_install_path(const std::filesystem::path& prefix) override;
  // The Windows path in the prefix as Wine maps it (wine_local_path).
  std::optional<std::filesystem::path> local_path(const std::filesystem::path& prefix,
                                                  std::string_view windows_path) override;
};

}  // namespace corvane
