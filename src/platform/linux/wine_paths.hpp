#pragma once
// Windows paths of a Wine prefix as this system knows them, found the way Wine finds them.
#include <filesystem>
#include <optional>
#include <string_view>

namespace corvane {

// The local path of a Windows path ("X:\..." or "X:/...", the letter in either case) in the
// prefix: the drive through the prefix's "dosdevices/x:" entry (C: through its drive_c when that
// entry is missing), then the rest as wine_path_below finds it. Nothing for a prefix that is not
// absolute (Wine refuses one), a text without a drive letter, or a drive the prefix lacks.
std::optional<std::filesystem::path> wine_local_path(const std::filesystem::path& prefix,
                                                     std::string_view windows_path);

// The components of `relative` ("\" and "/" both separate them) below `folder`, each as the disk
// spells it (child_ignoring_case); a component that is not there yet is taken as written.
std::filesystem::path wine_path_below(std::filesystem::path folder, std::string_view relative);

}  // namespace corvane
