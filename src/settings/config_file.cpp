#include "settings/config_file.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "base/file_system.hpp"
#include "base/os_error.hpp"
#include "base/text_rules.hpp"
#include "base/xdg_folders.hpp"
#include "settings/broken_copies.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// Recursive, because read_config's migration writes while an update_config may hold the lock.
std::recursive_mutex& config_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

fs::path roaming_folder() {
  fs::path config_home = xdg_config_home();
  return config_home.empty() ? fs::path(".") : config_home;
}

std::string_view without_byte_order_marks(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// The record that the bytes of a settings file hold; none when they hold no settings.
std::optional<AppConfig> parse_settings(std::string_view text) {
  if (!is_valid_utf8(text)) text = {};
  auto parsed = json::read_document<AppConfig>(without_byte_order_marks(text));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// A file that holds no settings reads as the default record, and the write about to replace it
// would lose whatever the user can still mend (one stray comma of a hand edit): it is kept first
// beside it as the next broken copy, never over an older one. A file that cannot even be read is
// moved there whole; an empty one holds nothing to keep.
std::expected<void, std::string> keep_unreadable_settings(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0)
    return errno == ENOENT ? std::expected<void, std::string>()
                           : std::unexpected(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return {};  // the write itself fails on it, and says why
  if (info.st_size == 0) return {};       // nothing to mend; older copies stay
  auto bytes = read_file(file);
  if (bytes && parse_settings(*bytes)) return {};

  const fs::path copy = next_broken_copy(file);
  if (!bytes) {
    if (::rename(file.c_str(), copy.c_str()) != 0) return std::unexpected(os_error_text(errno));
  } else if (auto kept = write_new_file(copy, *bytes, info.st_mode & 0777); !kept) {
    return kept;
  }
  remove_old_broken_copies(file);
  return {};
}

}  // namespace

fs::path config_path() {
  return roaming_folder() / app_identifier / "config.json";
}

AppConfig read_config() {
  std::lock_guard lock(config_mutex());
  const fs::path path = config_path();
  std::error_code error;
  if (!fs::exists(fs::status(path, error)) || error) return AppConfig{};

  auto parsed = parse_settings(read_file(path).value_or(""));
  if (!parsed) return AppConfig{};

  AppConfig config = std::move(*parsed);
  std::optional<std::string> legacy = std::exchange(config.installed_version, std::nullopt);
  if (legacy && !legacy->empty() && !config.installed_versions.contains("corvane")) {
    config.installed_versions.emplace("corvane", *legacy);
    (void)write_config(path, config);  // a failed migration is simply tried again next time
  }
  return config;
}

std::expected<void, std::string> write_config(const fs::path& path, const AppConfig& config) {
  std::lock_guard lock(config_mutex());
  if (path.has_parent_path()) {
    if (auto made = create_dir_all(path.parent_path()); !made) return made;
  }
  // A linked file (from a dotfiles folder) is replaced where it lies, so that the link stays. A
  // link into a folder that takes no new file (a dotfile that a manager keeps read-only) would
  // make every write fail there: the link itself then gives way to the file.
  auto target = link_target(path);
  if (!target) return std::unexpected(target.error());
  const bool link_gives_way = *target != path && !folder_takes_new_files(target->parent_path());
  const fs::path file = link_gives_way ? path : *target;
  remove_atomic_write_leftovers(file);
  if (auto kept = keep_unreadable_settings(file); !kept) return kept;
  if (auto written = write_file_atomically(file, to_config_json(config)); !written) return written;
  if (link_gives_way)
    fmt::print(stderr,
               "Corvane Updater: {} linked to {}, whose folder takes no new file; the settings "
               "are now kept in {} itself\n",
               path_text(path), path_text(*target), path_text(path));
  return {};
}

std::expected<AppConfig, std::string> update_config(const std::function<bool(AppConfig&)>& change) {
  std::lock_guard lock(config_mutex());
  AppConfig config = read_config();
  if (!change(config)) return config;
  if (auto written = write_config(config_path(), config); !written)
    return std::unexpected(written.error());
  return config;
}

}  // namespace corvane
