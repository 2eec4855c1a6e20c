#pragma once
// How the Windows build starts its installer: the parameters of an NSIS installer and the
// msiexec command for a Windows Installer package. Pure, so every build tests them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class InstallMode { quiet, passive, basic_ui };

// "quiet", "passive" or "basicUi"; anything else is quiet, the built-in mode.
InstallMode install_mode_from_text(std::string_view text);

// `program_args` are the program's own arguments with its path first; the path is not passed on.
// The mode's arguments, "/UPDATE", "/ARGS", the program's arguments, then `installer_args`.
std::vector<std::string> nsis_parameters(InstallMode mode,
                                         const std::vector<std::string>& program_args,
                                         const std::vector<std::string>& installer_args);

struct InstallerCommand {
  std::string program;
  std::vector<std::string> parameters;
};

// msiexec.exe in System32 of `system_root` (the SYSTEMROOT variable; "C:\Windows" without it):
// "/i", the package, the mode's argument, "/promptrestart", `installer_args`,
// "AUTOLAUNCHAPP=True" and LAUNCHAPPARGS with the program's arguments (its path left out).
InstallerCommand msi_command(const std::optional<std::string>& system_root,
                             const std::string& package_path, InstallMode mode,
                             const std::vector<std::string>& program_args,
                             const std::vector<std::string>& installer_args);

// LAUNCHAPPARGS's value: the arguments in double quotes, each in doubled double quotes (of a
// name=value argument only the value), separated by blanks.
std::string launch_app_args(const std::vector<std::string>& arguments);

}  // namespace corvane
