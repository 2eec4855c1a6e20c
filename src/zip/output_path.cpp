#include "zip/output_path.hpp"

namespace corvane {
namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

// The archive names were made for Windows, where "\" separates and "a\..\b" means "b" before the
// disk is ever asked; the same is done here in the text.
std::vector<std::string_view> resolved_components(std::string_view enclosed) {
  std::vector<std::string_view> components;
  for (std::size_t start = 0; start <= enclosed.size();) {
    std::size_t end = start;
    while (end < enclosed.size() && !is_separator(enclosed[end])) ++end;
    const std::string_view component = enclosed.substr(start, end - start);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    start = end + 1;
  }
  return components;
}

std::string output_path(std::string_view addons_folder,
                        std::span<const std::string_view> resolved) {
  std::string path(addons_folder);
  if (!path.empty() && path.back() == '\\') path.back() = '/';
  for (std::string_view component : resolved) {
    if (path.empty() || path.back() != '/') path += '/';
    path.append(component);
  }
  // As the joined text would, a name that comes back to the folder ends in a separator: its
  // parent is then the folder, and a file entry cannot be written in the folder's place.
  if (resolved.empty() && (path.empty() || path.back() != '/')) path += '/';
  return path;
}

}  // namespace corvane
