#pragma once
// The system services the core needs, each behind a narrow interface so that the Windows
// program and the Linux build fill them with their own implementations.
#include <cstdint>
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

// Where the game is installed, as the systems know it. A system is one Windows installation the
// game may be installed in: on Windows the machine itself, here each Wine prefix of the user.
class GameInstallations {
 public:
  virtual ~GameInstallations() = default;
  // The systems in the order they are searched, each named by its folder (the folder picker
  // offers them); found anew on every call.
  virtual std::vector<std::filesystem::path> systems() = 0;
  // The game's default installation folders in the system, in the order they are tried.
  virtual std::vector<std::filesystem::path> default_roots(const std::filesystem::path& system) = 0;
  // The "InstallPath" value of the game's registry key in the system as Windows path text;
  // nothing when the key, the value or a text form of it is missing.
  virtual std::optional<std::string> registered_install_path(
      const std::filesystem::path& system) = 0;
  // The local path for a Windows path text of the system; nothing when it cannot be reached
  // from here.
  virtual std::optional<std::filesystem::path> local_path(const std::filesystem::path& system,
                                                          std::string_view windows_path) = 0;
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

// One process of the system's process list.
struct ProcessEntry {
  std::int64_t id = 0;
  std::string name;  // the executable's file name as the list gives it, not lower-cased
};

// The running processes, for the game-running test.
class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // Every process at this moment; nothing when the list cannot be read.
  virtual std::optional<std::vector<ProcessEntry>> snapshot() = 0;
  // The full path of the process's executable on this system; nothing when it cannot be read.
  virtual std::optional<std::filesystem::path> image_path(const ProcessEntry& process) = 0;
};

// The desktop's leave for the window to come to the front, handed on from the user's action that
// asks for it (a launch, a click on the tray icon or in its menu): window managers keep a program
// from raising its window on its own. All empty: the request brings none.
struct WindowActivation {
  std::string activation_token;  // an XDG activation token (Wayland)
  std::string startup_id;        // a startup-notification id (X11; its "_TIME" says when)
  // The X server time of the user's click; 0 when it was just now and the click gave no time.
  std::optional<std::uint32_t> user_time;

  bool operator==(const WindowActivation&) const = default;
};

// What the core asks of the application shell.
class AppShell {
 public:
  virtual ~AppShell() = default;
  // Whether the window "main" exists. Safe from any thread.
  virtual bool main_window_exists() = 0;
  // Brings the window "main" forward, or builds it when there is none, with the desktop's leave
  // for it to come to the front; failures are dropped. Event-loop thread only.
  virtual void show_main_window(const WindowActivation& activation) = 0;
  // Sends one application event to every page that listens; `payload_json` is a JSON text. A
  // failure to deliver is ignored. Safe from any thread.
  virtual void emit_event(std::string_view name, std::string_view payload_json) = 0;
  // An exit request that carries a status: never refused, the process ends with it.
  virtual void exit_with(int status) = 0;
};

struct Platform {
  LoginItem& login_item;
  GameInstallations& games;
  Tray& tray;
  ProcessList& processes;
  AppShell& shell;
};

}  // namespace corvane
