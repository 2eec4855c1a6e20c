#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "games/game_kind.hpp"

namespace corvane {

// The installed version of an add-on, from the .toc file that a game of `kind` loads from
// <addons>/<folder>: a Retail client the first of <folder>_Mainline.toc, <folder>-Mainline.toc
// and <folder>.toc that is there, a WoW: Forever client <folder>.toc. The folder and the file are
// found as Windows finds them, whatever their letter case on disk. The result is that file's first
// non-blank "## Version:" value. Never fails: no such file, an unreadable or non-UTF-8 one, or
// one without such a line gives nothing.
std::optional<std::string> read_toc_version(const std::filesystem::path& addons,
                                            std::string_view folder, GameKind kind);

}  // namespace corvane
