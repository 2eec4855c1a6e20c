#pragma once
// What the running program is: its system, its processor and the kind of installer it came from.
// The release manifest names downloads by these, and the installer's format must fit them.
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct UpdateTarget {
  std::string os;    // "linux", "windows"
  std::string arch;  // "x86_64", "aarch64", …
  // "deb", "nsis" or "msi" when the program knows which installer it came from.
  std::optional<std::string> installer_kind;
};

// This build's system and processor.
UpdateTarget this_build_target(std::optional<std::string> installer_kind);

// The manifest's platform keys in the order they are tried: "OS-ARCH-KIND" when the installer
// kind is known, then "OS-ARCH".
std::vector<std::string> platform_keys(const UpdateTarget& target);

}  // namespace corvane
