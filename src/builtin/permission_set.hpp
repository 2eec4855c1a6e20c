#pragma once
// The shell operations the page may call, by area: the shell's default sets of its core areas
// and the default sets of the dialogs, process and self-update facilities.
#include <vector>

#include "builtin/builtin_config.hpp"

namespace corvane {

// The window whose page holds every permission; no other window holds any.
inline constexpr std::string_view permitted_window = "main";

std::vector<PermissionArea> permission_set();

}  // namespace corvane
