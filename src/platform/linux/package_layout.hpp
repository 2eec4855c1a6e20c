#pragma once
// Where the program's own files lie relative to its executable, so that an installed or
// unpacked package works wherever its tree is: the executable in bin/, its private files in
// lib/corvane-updater/ (the window's and the network worker's executables and the marker naming
// the package kind), its icons in share/icons/hicolor/. The package itself puts that tree under
// one fixed prefix.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The running executable, from /proc/self/exe (without the " (deleted)" that a replaced file
// gets); empty when it cannot be read.
std::filesystem::path running_executable();

// The executable that the text of an exe link in /proc names. A file replaced while it runs (a
// package upgrade renames the new file over it) reads "PATH (deleted)": the program is at PATH.
std::filesystem::path executable_from_link(std::string_view link_text);

// The program as its package installs it: <package prefix>/bin/corvane-updater.
std::filesystem::path installed_program();

// <executable's folder>/../lib/corvane-updater
std::filesystem::path private_files_folder(const std::filesystem::path& executable);

// The window's executable: beside the executable (a build tree), else in the private files
// folder (a package); nothing when neither is an executable file.
std::optional<std::filesystem::path> window_executable(const std::filesystem::path& executable);

// The network worker's executable (corvane-net), found the same way.
std::optional<std::filesystem::path> network_worker_executable(
    const std::filesystem::path& executable);

// The kind of package the executable came from ("deb"), as its marker file says; nothing
// outside a package.
std::optional<std::string> package_kind(const std::filesystem::path& executable);

// Whether the executable runs from its package and the package's icons named `icon_name` are
// installed with it, in the hicolor theme of the package's tree (<tree>/share/icons/hicolor, at
// any size). The installed package's tree is /usr, whose icons every desktop's theme holds; a
// build tree has none.
bool package_theme_has_icon(const std::filesystem::path& executable, std::string_view icon_name);

// The program that a start of its own later on (the login entry) names for `executable`: the
// package's installed program when the executable runs from its package, so that an upgrade or
// an unpacked copy never leaves the entry naming a file the package does not keep; else the
// executable itself. Empty stays empty.
std::filesystem::path program_to_start(const std::filesystem::path& executable);

}  // namespace corvane
