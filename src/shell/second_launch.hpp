#pragma once
// What the running copy does when a later launch hands over its command line.
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace corvane {

// True when one argument is exactly "--background" (byte for byte; the scan stops at the first).
bool has_background_flag(const std::vector<std::string>& args);

// A launch with "--background" changes nothing; any other shows the window, with the leave the
// launch brought from its desktop. The working directory is not used.
void on_second_instance(AppShell& shell, const std::vector<std::string>& args,
                        std::string_view working_directory, const WindowActivation& activation);

}  // namespace corvane
