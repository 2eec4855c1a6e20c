#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The installed version of an add-on: the first non-blank "## Version:" value of
// <addons>/<folder>/<folder>.toc. Never fails: a missing, unreadable or non-UTF-8 file, or one
// without such a line, gives nothing.
std::optional<std::string> read_toc_version(const std::filesystem::path& addons,
                                            std::string_view folder);

}  // namespace corvane
