#include "engine/toc_version.hpp"

#include <fmt/format.h>

#include "base/file_system.hpp"
#include "base/text_rules.hpp"

namespace corvane {

std::optional<std::string> read_toc_version(const std::filesystem::path& addons,
                                            std::string_view folder) {
  constexpr std::string_view marker = "## Version:";
  auto text = read_file(addons / folder / fmt::format("{}.toc", folder));
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  // A byte-order mark is not removed: it keeps the first line from matching.
  for (std::string_view line : split_lines(*text)) {
    if (!line.starts_with(marker)) continue;
    std::string_view version = trim_white_space(line.substr(marker.size()));
    if (!version.empty()) return std::string(version);
  }
  return std::nullopt;
}

}  // namespace corvane
