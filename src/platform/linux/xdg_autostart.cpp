#include "platform/linux/xdg_autostart.hpp"

#include <fmt/format.h>

#include "base/file_system.hpp"
#include "base/xdg_folders.hpp"
#include "platform/linux/package_layout.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// Exec quoting of the desktop entry format: the argument in double quotes with '"', '`', '$' and
// '\' escaped, '%' doubled; then the string escapes that every value of the file gets.
std::string exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

}  // namespace

std::optional<fs::path> XdgAutostart::entry_path() {
  const fs::path config_home = xdg_config_home();
  if (config_home.empty()) return std::nullopt;
  return config_home / "autostart" / "com.corvane.updater.desktop";
}

std::string XdgAutostart::entry_text(const fs::path& program) {
  return fmt::format(
      "[Desktop Entry]\nType=Application\nName=Corvane Updater\nExec={} --background\n",
      exec_argument(path_text(program)));
}

std::optional<std::string> XdgAutostart::wanted_text() {
  if (!program_.empty()) return entry_text(program_);
  // The entry is read at the next login, long after this copy may have been replaced.
  const fs::path program = program_to_start(running_executable());
  if (program.empty()) return std::nullopt;
  return entry_text(program);
}

std::optional<std::string> XdgAutostart::current_text() {
  auto path = entry_path();
  if (!path) return std::nullopt;
  auto text = read_file(*path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

void XdgAutostart::write(std::string_view text) {
  auto path = entry_path();
  if (!path || !create_dir_all(path->parent_path())) return;
  (void)write_file_atomically(*path, text);
}

void XdgAutostart::remove() {
  if (auto path = entry_path()) {
    std::error_code ignored;
    fs::remove(*path, ignored);
  }
}

}  // namespace corvane
