#pragma once
// The system services the core needs, each behind a narrow interface so that the Windows
// program and the Linux build fill them with their own implementations.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The entry that starts the program with "--background" at login: the per-user Run value
// "Corvane Updater" on Windows, an XDG autostart entry on Linux. Failures are silent: the next
// sync simply tries again.
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // The entry's text for the running program; nothing when the program's own path is unknown.
  virtual std::optional<std::string> wanted_text() = 0;
  // The entry's current text; nothing when it is missing or unreadable.
  virtual std::optional<std::string> current_text() = 0;
  virtual void write(std::string_view text) = 0;
  virtual void remove() = 0;
};

// Where the game is installed, as the system knows it.
class GameInstallations {
 public:
  virtual ~GameInstallations() = default;
  // The game's default installation folders, in the order they are tried.
  virtual std::vector<std::filesystem::path> default_roots() = 0;
  // The "InstallPath" value of the game's registry key as Windows path text; nothing when the
  // key, the value or a text form of it is missing.
  virtual std::optional<std::string> registered_install_path() = 0;
  // The local path for a Windows path text; nothing when it cannot be reached from here.
  virtual std::optional<std::filesystem::path> local_path(std::string_view windows_path) = 0;
};

// The notification-area icon; the shell provides the real one.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual bool shown() = 0;
  virtual void show(std::string_view tooltip) = 0;
  virtual void set_tooltip(std::string_view tooltip) = 0;
  virtual void hide() = 0;
};

struct Platform {
  LoginItem& login_item;
  GameInstallations& games;
  Tray& tray;
};

}  // namespace corvane
