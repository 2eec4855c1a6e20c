#pragma once
// Starting the program's own verified installer: the last step of a self-update. Each system
// has its own way (a Debian package through apt-get here, the NSIS or MSI installer on Windows).
#include <expected>
#include <string>
#include <vector>

namespace corvane {

enum class InstallerKind { nsis, msi, deb };

// An installer whose signature has been verified; only such bytes are ever written to disk.
struct VerifiedInstaller {
  InstallerKind kind;
  std::string bytes;
  // The version of the offer whose signature was checked. The signature covers only the bytes,
  // so a launch that can read the installer's own version holds it to this one.
  std::string version;
};

class InstallerLaunch {
 public:
  virtual ~InstallerLaunch() = default;
  // Writes the installer to a new temporary folder and starts it without waiting for it; once
  // it has ended, the program starts again with `program_args` (its path first), the newly
  // installed one when the install succeeded. Then the program ends with status 0, so in the
  // program this returns only with a failure.
  virtual std::expected<void, std::string> start(const VerifiedInstaller& installer,
                                                 const std::vector<std::string>& program_args) = 0;
};

}  // namespace corvane
