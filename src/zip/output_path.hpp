#pragma once
// Where extraction writes an entry: the AddOns folder joined with the entry's enclosed path.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The components of `enclosed` that name its place: both "/" and "\" separate, and "." and ".."
// are resolved in the text, so that no existing link can turn a ".." outwards. `enclosed` must be
// an enclosed path (no root, no prefix, no ".." above its start): the result then never leaves
// the folder it is joined to. A name that comes back to that folder itself gives no component.
std::vector<std::string_view> resolved_components(std::string_view enclosed);

// The place of `resolved` below `addons_folder`, as this system's file calls take it. No
// component gives the folder followed by "/".
std::string output_path(std::string_view addons_folder, std::span<const std::string_view> resolved);

inline std::string output_path(std::string_view addons_folder, std::string_view enclosed) {
  return output_path(addons_folder, resolved_components(enclosed));
}

}  // namespace corvane
