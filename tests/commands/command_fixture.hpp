#pragma once
// Calls commands through handle_invoke with the settings and the Wine prefix in the test's own
// folders ($XDG_CONFIG_HOME and $WINEPREFIX).
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <optional>

#include "commands/invoke.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/recording_tray.hpp"
#include "settings/config_file.hpp"
#include "support/temp_dir.hpp"

namespace corvane::testing {

using Answer = std::expected<std::string, std::string>;

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("WINEPREFIX", wine_prefix().c_str(), 1);
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", user_home().c_str(), 1);
    // A prefix is a folder with a system.reg and a drive_c.
    write_text(wine_prefix() / "system.reg",
               "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n");
    std::filesystem::create_directories(drive_c());
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("WINEPREFIX");
    if (saved_home_)
      ::setenv("HOME", saved_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

  // The answer, or nothing when the dispatcher did not handle the name. Waits for the answer of
  // an asynchronous command.
  std::optional<Answer> call(std::string_view name, InvokeArgs args = {}) {
    auto answered = std::make_shared<std::promise<Answer>>();
    auto result = answered->get_future();
    int answers = 0;
    bool handled = handle_invoke(app_, name, std::move(args), [answered, &answers](Answer answer) {
      ++answers;
      answered->set_value(std::move(answer));
    });
    if (!handled) return std::nullopt;
    Answer answer = result.get();
    EXPECT_EQ(answers, 1);
    return answer;
  }
  Answer call_json(std::string_view name, std::string json) {
    auto answer = call(name, InvokeArgs::json(std::move(json)));
    if (!answer) return std::unexpected("not handled");
    return *answer;
  }

  std::filesystem::path config_file() const {
    return home_ / "config" / "com.corvane.updater" / "config.json";
  }
  std::filesystem::path autostart_file() const {
    return home_ / "config" / "autostart" / "com.corvane.updater.desktop";
  }
  std::filesystem::path wine_prefix() const { return home_ / "wine"; }
  std::filesystem::path user_home() const { return home_ / "home"; }  // $HOME
  std::filesystem::path drive_c() const { return wine_prefix() / "drive_c"; }

  void save(const AppConfig& config) const { ASSERT_TRUE(write_config(config_file(), config)); }

  TempDir home_;
  std::optional<std::string> saved_home_;
  RecordingTray tray_;
  LinuxPlatform platform_{tray_};
  AppContext app_{
      .endpoints = {}, .install_lock = {}, .auto_state = {}, .platform = platform_.platform()};
};

}  // namespace corvane::testing

namespace std {
// Readable failures: gtest finds printers of std types only in their own namespace.
inline void PrintTo(const expected<string, string>& answer, ostream* os) {
  *os << (answer ? "answer " + *answer : "rejection " + answer.error());
}
}  // namespace std
