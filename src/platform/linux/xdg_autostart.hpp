#pragma once
// The start-with-login entry as an XDG autostart file:
// $XDG_CONFIG_HOME/autostart/com.corvane.updater.desktop (XDG_CONFIG_HOME defaults to ~/.config;
// a relative one is ignored).
#include <filesystem>
#include <optional>

#include "platform/platform.hpp"

namespace corvane {

class XdgAutostart : public LoginItem {
 public:
  // The entry starts `program`; empty means the running program as program_to_start names it.
  explicit XdgAutostart(std::filesystem::path program = {}) : program_(std::move(program)) {}

  std::optional<std::string> wanted_text() override;
  std::optional<std::string> current_text() override;
  void write(std::string_view text) override;
  void remove() override;

  // Nothing when neither an absolute XDG_CONFIG_HOME nor HOME is set. Read anew on every call.
  static std::optional<std::filesystem::path> entry_path();
  // The entry that runs `program` with "--background".
  static std::string entry_text(const std::filesystem::path& program);

 private:
  std::filesystem::path program_;
};

}  // namespace corvane
