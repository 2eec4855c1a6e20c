#pragma once
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// Unpacks a zip archive held in memory into an AddOns folder, entry by entry in central-directory
// order. With a non-empty folder list only entries whose first path component matches one of the
// folders (ASCII letters compared without case) are taken. Entries whose names would leave the
// folder are skipped. Folders are created and files added or replaced whole: each file is written
// beside its place and renamed over the old one, so that a failure or a killed program leaves the
// old file or the new, never a torn one. Nothing is removed but the temporary files that killed
// processes left in the folders it writes files into. The first failure ends the call, leaving
// what was written before it. The folder list is matched on the name as stored and on the path
// that is written, "." and ".." resolved, so that no entry of a listed folder lands in another.
std::expected<void, std::string> extract_zip(std::string_view archive,
                                             std::string_view addons_folder,
                                             std::span<const std::string> folders);

}  // namespace corvane
