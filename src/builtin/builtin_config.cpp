/*
 * Answers the permission and asset lookups on the built-in configuration.
 */
#include "builtin/builtin_config.hpp"

#include <algorithm>

#include "builtin/permission_set.hpp"

namespace corvane {

bool BuiltinConfig::permits(std::string_view window_label, std::string_view operation) const {
  // The label must equal permitted_window exactly, and the operation is then granted if any area
  // lists it.
  if (window_label != permitted_window) return false;
  return std::any_of(permissions.begin(), permissions.end(), [&](const PermissionArea& area) {
    return std::find(area.operations.begin(), area.operations.end(), operation) !=
           area.operations.end();
  });
}

const PageAsset* BuiltinConfig::asset(std::string_view key) const {
  // This is a linear search in which the first matching key wins. The pointer stays valid only as
  // long as this configuration does.
  for (const PageAsset& file : assets.files)
    if (file.key == key) return &file;
  return nullptr;
}

}  // namespace corvane
