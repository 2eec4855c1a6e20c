#pragma once
// Writes bytes as a C++ array definition, for the sources the build tools generate.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::tools {

// `const std::uint8_t NAME[] = {…};`, sixteen values a line (for an unnamed namespace).
std::string byte_array_source(std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace corvane::tools
