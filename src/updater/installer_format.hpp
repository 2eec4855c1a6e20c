#pragma once
// What kind of installer a verified download is, decided by its first bytes: a zip archive
// holding the installer, a Debian package, an executable (NSIS) or a Windows Installer package.
#include <expected>
#include <string>
#include <string_view>

#include "platform/installer_launch.hpp"

namespace corvane {

// The installer for the system `os` ("linux": a Debian package; "windows": NSIS or MSI). A
// zip archive gives its first file that is such an installer, or fails with "binary for the
// current target not found in the archive"; anything else that is not such an installer fails
// with "invalid updater binary format". The version is left to the caller, who knows the offer.
std::expected<VerifiedInstaller, std::string> installer_from_download(std::string download,
                                                                      std::string_view os);

}  // namespace corvane
