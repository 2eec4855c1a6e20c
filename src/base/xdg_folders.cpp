/*
 * Reads the config and home folders from the environment on each call, with xdg_config_home
 * falling back on home_folder.
 */
#include "base/xdg_folders.hpp"

#include <cstdlib>

namespace corvane {

std::filesystem::path xdg_config_home() {
  // An empty value fails the '/' test and so counts as unset.
  if (const char* config_home = std::getenv("XDG_CONFIG_HOME");
      config_home != nullptr && config_home[0] == '/')
    return config_home;
  if (const std::filesystem::path home = home_folder(); !home.empty()) return home / ".config";
  return {};
}

std::filesystem::path home_folder() {
  const char* home = std::getenv("HOME");
  // HOME set to the empty string also gives an empty path, which xdg_config_home treats as unset.
  return home != nullptr ? std::filesystem::path(home) : std::filesystem::path();
}

}  // namespace corvane
