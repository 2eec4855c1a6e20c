#pragma once
// Where the window process's executable is: beside the program in the build tree, or in the
// package's library folder beside the program's bin folder, so that an install can be moved.
#include <filesystem>
#include <optional>

namespace corvane {

std::optional<std::filesystem::path> window_executable();

}  // namespace corvane
