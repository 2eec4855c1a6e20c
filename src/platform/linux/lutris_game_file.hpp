#pragma once
// The Wine prefix that a Lutris game file (~/.config/lutris/games/*.yml) names.
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The `prefix` of the file's top-level `game` section, read the way PyYAML (which writes these
// files) writes a scalar: plain, single-quoted or double-quoted with its escapes, a long one
// folded over indented lines. Nothing when the file names none or an empty one.
std::optional<std::string> lutris_game_prefix(std::string_view file);

}  // namespace corvane
