/*
 * Finds the window executable from the program's resolved path, beside it first, then in the
 * package's library folder.
 */
#include "app/window_executable.hpp"

#include <unistd.h>

namespace corvane {

std::optional<std::filesystem::path> window_executable() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  const auto folder = program.parent_path();
  for (const auto& candidate :
       {folder / "corvane-window", folder / ".." / "lib" / "corvane-updater" / "corvane-window"}) {
    // The first candidate this process may execute wins; if neither qualifies, nothing is
    // returned.
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace corvane
