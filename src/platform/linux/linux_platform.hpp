#pragma once
// The Linux services behind the platform interfaces; the tray and the shell come from whoever
// runs the core (the program, the test host, a test).
#include "platform/linux/proc_process_list.hpp"
#include "platform/linux/wine_installations.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/recording_shell.hpp"

namespace corvane {

class LinuxPlatform {
 public:
  // `program` is what the start-with-login entry starts; empty: what program_to_start names for
  // the running executable.
  LinuxPlatform(Tray& tray, AppShell& shell, std::filesystem::path program = {})
      : login_item_(std::move(program)), platform_{login_item_, games_, tray, processes_, shell} {}
  // Without a shell: no window ever exists, events are only recorded.
  explicit LinuxPlatform(Tray& tray, std::filesystem::path program = {})
      : LinuxPlatform(tray, headless_shell_, std::move(program)) {}
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Platform& platform() { return platform_; }
  RecordingShell& headless_shell() { return headless_shell_; }

 private:
  RecordingShell headless_shell_;
  XdgAutostart login_item_;
  WineInstallations games_;
  ProcProcessList processes_;
  Platform platform_;
};

}  // namespace corvane
