#pragma once
// The Linux install of the program's own update: the verified Debian package goes to a new
// temporary folder, must name itself corvane-updater at the offered version, and is installed by
// apt-get (through pkexec unless the program runs as root) once the program has ended; then the
// program starts again, whatever the install's outcome: the new one only when the package
// database shows the offered release installed.
#include <filesystem>
#include <functional>

#include "platform/installer_launch.hpp"

namespace corvane {

// What starts, with the program's arguments, once the installer has ended.
struct NextStart {
  // After a successful install: the program the package installed. A copy that ran from
  // elsewhere (a build tree) would otherwise start its old self and offer the same update again.
  std::filesystem::path installed;
  // After a failed or cancelled install, which leaves the old files in place: the program that
  // was running.
  std::filesystem::path running;
};

// The program's own: the package's installed program, else the running executable.
NextStart program_next_start();

class DebInstallerLaunch : public InstallerLaunch {
 public:
  // `end_program` ends the program with a status; by default the process ends at once.
  explicit DebInstallerLaunch(NextStart next = program_next_start(),
                              std::function<void(int status)> end_program = {});

  std::expected<void, std::string> start(const VerifiedInstaller& installer,
                                         const std::vector<std::string>& program_args) override;

 private:
  NextStart next_;
  std::function<void(int)> end_program_;
};

// The command that installs `package` (an absolute path) without questions, waiting a bounded
// time for the dpkg lock: "env DEBIAN_FRONTEND=noninteractive apt-get install -y -o
// DPkg::Lock::Timeout=120 PACKAGE" as root, else the same after "pkexec".
std::vector<std::string> install_command(const std::filesystem::path& package, bool as_root);

// apt-get's status alone does not show that the package went in: the install counts only when the
// package database then holds corvane-updater at the offered version, installed. The query,
// "dpkg-query -W -f '${Status} ${Version}' corvane-updater", and what it then prints.
std::vector<std::string> installed_release_query();
std::string installed_release_status(const std::string& version);

}  // namespace corvane
