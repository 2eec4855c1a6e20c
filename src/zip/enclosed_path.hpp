#pragma once
#include <optional>
#include <string_view>

namespace corvane::zip {

// The name when joining it below a folder cannot leave that folder: no NUL, no root or Windows
// prefix (drive, UNC share, device), and no ".." that climbs above the start. Both "/" and "\"
// separate components.
std::optional<std::string_view> enclosed_path(std::string_view name);

}  // namespace corvane::zip
