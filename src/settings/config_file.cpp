#include "settings/config_file.hpp"

#include <mutex>

#include "base/file_system.hpp"
#include "base/text_rules.hpp"
#include "base/xdg_folders.hpp"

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

}  // namespace

fs::path config_path() {
  return roaming_folder() / app_identifier / "config.json";
}

AppConfig read_config() {
  std::lock_guard lock(config_mutex());
  const fs::path path = config_path();
  std::error_code error;
  if (!fs::exists(fs::status(path, error)) || error) return AppConfig{};

  std::string text = read_file(path).value_or("");
  if (!is_valid_utf8(text)) text.clear();
  auto parsed = json::read_document<AppConfig>(without_byte_order_marks(text));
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
  return write_file_atomically(path, to_config_json(config));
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
