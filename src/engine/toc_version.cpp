#include "engine/toc_version.hpp"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "base/file_system.hpp"
#include "base/text_rules.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Retail clients load an add-on's flavor file in place of its plain one; the plain one stays for
// clients that know no flavor files, and is all that WoW: Forever reads.
std::vector<std::string> toc_names(std::string_view folder, GameKind kind) {
  std::vector<std::string> names;
  if (!is_forever_family(kind)) {
    names.push_back(fmt::format("{}_Mainline.toc", folder));
    names.push_back(fmt::format("{}-Mainline.toc", folder));
  }
  names.push_back(fmt::format("{}.toc", folder));
  return names;
}

std::optional<fs::path> loaded_toc_file(const fs::path& addons, std::string_view folder,
                                        GameKind kind) {
  const fs::path addon = child_ignoring_case(addons, std::string(folder));
  for (const std::string& name : toc_names(folder, kind)) {
    fs::path file = child_ignoring_case(addon, name);
    std::error_code error;
    if (fs::is_regular_file(file, error)) return file;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_toc_version(const fs::path& addons, std::string_view folder,
                                            GameKind kind) {
  constexpr std::string_view marker = "## Version:";
  const std::optional<fs::path> file = loaded_toc_file(addons, folder, kind);
  if (!file) return std::nullopt;
  auto text = read_file(*file);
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
