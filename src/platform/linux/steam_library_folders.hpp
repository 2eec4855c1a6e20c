#pragma once
// The Steam libraries that a Steam folder's steamapps/libraryfolders.vdf lists.
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The libraries' paths in the file's order: each entry's "path" in the form Steam writes now
// ("libraryfolders" { "0" { "path" "..." ... } ... }), and each numbered entry's value in the
// older form ("LibraryFolders" { "1" "..." }). Steam's escapes ("\\", "\"") are undone. A file
// that breaks off gives what was read before the break.
std::vector<std::string> steam_library_folders(std::string_view file);

}  // namespace corvane
