#pragma once
// "config.json": where it lives, how it is read (forgivingly) and written (whole, atomically).
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "settings/app_config.hpp"

namespace corvane {

inline constexpr const char* app_identifier = "com.corvane.updater";

// $XDG_CONFIG_HOME (or ~/.config when it is unset, empty or relative; "." when neither resolves),
// then the application's folder, then "config.json". Computed anew on every call.
std::filesystem::path config_path();

// Never fails: a missing or unusable file reads as the default record. Migrates the legacy
// `installed_version` into installed_versions["corvane"] and writes the file when it does.
AppConfig read_config();

// Writes the whole record atomically. A link is replaced at its target, so the link stays, unless
// the target's folder takes no new file: then the link is replaced by the file, which is said once
// on standard error. The file keeps its permissions. A file there that holds no settings is kept
// first as the next of its broken copies ("config.json.broken", ".broken.1", ...); temporary
// files that ended processes left beside it some minutes ago are removed.
std::expected<void, std::string> write_config(const std::filesystem::path& path,
                                              const AppConfig& config);

// The one way to change the settings: reads the record, lets `change` edit it and writes it back,
// under a process-wide lock so that concurrent changes never overwrite each other. `change`
// returns false to leave the file as it is. Returns the record as changed, or the write's error.
std::expected<AppConfig, std::string> update_config(const std::function<bool(AppConfig&)>& change);

}  // namespace corvane
