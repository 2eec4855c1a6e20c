/*
 * Reads whole files as raw bytes and writes files by filling a sibling ".part" file and then
 * renaming it onto the target, so failures come back as message strings instead of exceptions.
 */
#include "tool_files.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::tools {

std::expected<std::string, std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read {}: {}", path, std::strerror(errno)));
  std::ostringstream text;
  // Binary mode keeps CR bytes, so callers see the file exactly as stored.
  text << in.rdbuf();
  if (in.bad()) return std::unexpected(fmt::format("cannot read {}", path));
  return text.str();
}

std::expected<void, std::string> write_file(const std::string& path, std::string_view content) {
  const std::string temporary = path + ".part";
  std::error_code error;
  // Failure here is ignored; it surfaces when the temporary cannot be opened.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing before the check makes flush failures count.
    out.close();
    if (!out) return std::unexpected(fmt::format("cannot write {}", temporary));
  }
  std::filesystem::rename(temporary, path, error);
  if (error) return std::unexpected(fmt::format("cannot write {}: {}", path, error.message()));
  return {};
}

}  // namespace corvane::tools
