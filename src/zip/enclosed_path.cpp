/*
 * Checks a stored name before it is joined below a folder. It refuses a NUL, a leading separator
 * and a drive letter, then walks the components keeping a depth that "." and empty parts leave
 * unchanged. The name comes back unchanged.
 */
#include "zip/enclosed_path.hpp"

namespace corvane::zip {
namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::optional<std::string_view> enclosed_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  // A root covers the UNC, device and verbatim prefixes too, which all begin with separators.
  if (!name.empty() && is_separator(name.front())) return std::nullopt;
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return std::nullopt;

  long depth = 0;
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    if (component == "..") {
      // For "a/../../b" the depth goes 1, then 0, and the second ".." is refused.
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return name;
}

}  // namespace corvane::zip
