#pragma once
// The XDG base folders that more than one part of the program reads.
#include <filesystem>

namespace corvane {

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config when HOME is set; empty when
// neither. A relative value is ignored, as the XDG base directory rules say: it would name
// another folder in every working folder. Read anew on every call.
std::filesystem::path xdg_config_home();

// $HOME; empty when it is not set.
std::filesystem::path home_folder();

}  // namespace corvane
