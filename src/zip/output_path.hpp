#pragma once
// Where extraction writes an entry: the AddOns folder joined with the entry's enclosed path.
#include <string>
#include <string_view>

namespace corvane {

// The entry's place below `addons_folder`, as this system's file calls take it. Both "/" and "\"
// in `enclosed` separate; "." and ".." are resolved in the text, so that no existing link can
// turn a ".." outwards. `enclosed` must be an enclosed path (no root, no prefix, no ".." above
// its start): the result then never leaves the folder. A name that comes back to the folder
// itself gives the folder followed by "/".
std::string output_path(std::string_view addons_folder, std::string_view enclosed);

}  // namespace corvane
