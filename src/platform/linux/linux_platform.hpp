#pragma once
// The Linux services behind the platform interfaces; the tray comes from the shell.
#include "platform/linux/wine_installations.hpp"
#include "platform/linux/xdg_autostart.hpp"

namespace corvane {

class LinuxPlatform {
 public:
  // `program` is what the start-with-login entry starts; empty means the running executable.
  explicit LinuxPlatform(Tray& tray, std::filesystem::path program = {})
      : login_item_(std::move(program)), platform_{login_item_, games_, tray} {}
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Platform& platform() { return platform_; }

 private:
  XdgAutostart login_item_;
  WineInstallations games_;
  Platform platform_;
};

}  // namespace corvane
