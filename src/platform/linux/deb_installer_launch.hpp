#pragma once
// The Linux install of the program's own update: the verified Debian package goes to a new
// temporary folder and is installed by dpkg (through pkexec unless the program runs as root)
// once the program has ended; after a successful install the program starts again.
#include <filesystem>
#include <functional>

#include "platform/installer_launch.hpp"

namespace corvane {

class DebInstallerLaunch : public InstallerLaunch {
 public:
  // `program` is what starts again after the install (empty: the running executable).
  // `end_program` ends the program with a status; by default the process ends at once.
  explicit DebInstallerLaunch(std::filesystem::path program = {},
                              std::function<void(int status)> end_program = {});

  std::expected<void, std::string> start(const VerifiedInstaller& installer,
                                         const std::vector<std::string>& program_args) override;

 private:
  std::filesystem::path program_;
  std::function<void(int)> end_program_;
};

// The command that installs `package`: "dpkg -i PACKAGE" as root, else "pkexec dpkg -i PACKAGE".
std::vector<std::string> install_command(const std::filesystem::path& package, bool as_root);

}  // namespace corvane
