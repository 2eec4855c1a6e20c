/*
 * Builds Windows installer command lines for NSIS and MSI packages. install_mode_from_text maps a
 * settings string to an InstallMode. nsis_parameters and msi_command turn that mode into flags and
 * pass the program's arguments, minus its own path, so the installed program is started again with
 * them. launch_app_args quotes those arguments for msiexec's LAUNCHAPPARGS property.
 */
#include "updater/windows_installer.hpp"

#include <fmt/format.h>

namespace corvane {
namespace {

// Drops the first element, the program path; an empty list stays empty.
std::vector<std::string> without_program_path(const std::vector<std::string>& program_args) {
  if (program_args.empty()) return {};
  return std::vector<std::string>(program_args.begin() + 1, program_args.end());
}

}  // namespace

InstallMode install_mode_from_text(std::string_view text) {
  if (text == "passive") return InstallMode::passive;
  if (text == "basicUi") return InstallMode::basic_ui;
  // Any other text, including an empty one, selects quiet.
  return InstallMode::quiet;
}

std::vector<std::string> nsis_parameters(InstallMode mode,
                                         const std::vector<std::string>& program_args,
                                         const std::vector<std::string>& installer_args) {
  std::vector<std::string> parameters;
  // basic_ui adds no mode flags, so only /UPDATE and /ARGS follow.
  switch (mode) {
    case InstallMode::quiet:
      parameters = {"/S", "/R"};
      break;
    case InstallMode::passive:
      parameters = {"/P", "/R"};
      break;
    case InstallMode::basic_ui:
      break;
  }
  parameters.push_back("/UPDATE");
  parameters.push_back("/ARGS");
  // The program arguments come right after /ARGS, and the extra installer arguments are appended
  // after them.
  for (auto& argument : without_program_path(program_args)) parameters.push_back(argument);
  parameters.insert(parameters.end(), installer_args.begin(), installer_args.end());
  return parameters;
}

std::string launch_app_args(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& argument : arguments) {
    if (!joined.empty()) joined += ' ';
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      // Each argument is wrapped in doubled quotes, and for name=value only the value part is,
      // split at the first "="; for --x and a=b this gives "--x" and a= followed by "b", each
      // inside doubled quotes.
      joined += fmt::format("\"\"{}\"\"", argument);
    } else {
      joined +=
          fmt::format("{}=\"\"{}\"\"", argument.substr(0, equals), argument.substr(equals + 1));
    }
  }
  return fmt::format("\"{}\"", joined);
}

InstallerCommand msi_command(const std::optional<std::string>& system_root,
                             const std::string& package_path, InstallMode mode,
                             const std::vector<std::string>& program_args,
                             const std::vector<std::string>& installer_args) {
  InstallerCommand command;
  // Without a system root, C:\Windows is assumed.
  command.program = fmt::format("{}\\System32\\msiexec.exe", system_root.value_or("C:\\Windows"));
  const char* mode_argument = "/quiet";
  if (mode == InstallMode::passive) mode_argument = "/passive";
  if (mode == InstallMode::basic_ui) mode_argument = "/qb+";
  // The extra installer arguments follow the fixed flags and come before the AUTOLAUNCHAPP and
  // LAUNCHAPPARGS properties.
  command.parameters = {"/i", package_path, mode_argument, "/promptrestart"};
  command.parameters.insert(command.parameters.end(), installer_args.begin(), installer_args.end());
  command.parameters.push_back("AUTOLAUNCHAPP=True");
  command.parameters.push_back(
      fmt::format("LAUNCHAPPARGS={}", launch_app_args(without_program_path(program_args))));
  return command;
}

}  // namespace corvane
