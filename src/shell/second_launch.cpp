/*
 * A later launch whose arguments include exactly "--background" leaves the running instance
 * untouched; any other launch raises the main window.
 */
#include "shell/second_launch.hpp"

#include <algorithm>

namespace corvane {

bool has_background_flag(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--background") != args.end();
}

void on_second_instance(AppShell& shell, const std::vector<std::string>& args, std::string_view,
                        const WindowActivation& activation) {
  if (!has_background_flag(args)) shell.show_main_window(activation);
}

}  // namespace corvane
