#include "byte_array_source.hpp"

#include <fmt/format.h>

namespace corvane::tools {

std::string byte_array_source(std::string_view name, std::span<const std::uint8_t> bytes) {
  std::string out = fmt::format("const std::uint8_t {}[] = {{", name);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out += "\n   ";
    out += fmt::format(" {},", bytes[i]);
  }
  // An empty file still needs one element: C++ has no empty arrays.
  if (bytes.empty()) out += " 0";
  out += "\n};\n";
  return out;
}

}  // namespace corvane::tools
