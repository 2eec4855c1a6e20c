#pragma once
// File input and output of the build tools.
#include <expected>
#include <string>
#include <string_view>

namespace corvane::tools {

std::expected<std::string, std::string> read_file(const std::string& path);

// Writes through a temporary file beside `path` and renames it, so that a failed run never
// leaves a half-written source that the build would take as up to date.
std::expected<void, std::string> write_file(const std::string& path, std::string_view content);

}  // namespace corvane::tools
