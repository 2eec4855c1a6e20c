// The program's life beside its window: the tray icon with its menu, and later launches handed
// to the running copy.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/file_system.hpp"
#include "settings/config_file.hpp"
#include "support/https_server.hpp"
#include "window/desktop_session.hpp"

namespace corvane::testing {
namespace {

constexpr const char* title = "Corvane Updater";

bool last_check_recorded(const std::filesystem::path& settings) {
  const auto text = read_file(settings);
  if (!text) return false;
  const auto record = nlohmann::json::parse(*text, nullptr, false);
  return record.is_object() && record.value("auto_last_check", nlohmann::json()).is_number();
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef CORVANE_FAKE_WATCHER
    GTEST_SKIP() << "this build has no fake-sni-watcher";
#endif
  }

  bool window_shown() {
    return session_.windows_named(title).size() == 1;
  }
  // The later copy, to its end.
  std::optional<int> launch_again(std::vector<std::string> args = {}) {
    ProgramProcess later(session_, std::move(args));
    return later.wait_exit();
  }

  DesktopSession session_;
};

TEST_F(ShellTest, ALaterLaunchHandsOverAndEndsWithZero) {
  session_.save_switches(false, true, false);
  ProgramProcess first(session_, {"--background"});
  TrayWatcher watcher(session_);
  ASSERT_TRUE(watcher.next("registered")) << "the first copy never came up";

  EXPECT_EQ(launch_again({"--background"}), 0);
  // The hand-over is handled before the later copy gets its answer.
  EXPECT_TRUE(first.window_processes().empty()) << "a background launch showed the window";

  EXPECT_EQ(launch_again({"--other", "a|b"}), 0);
  EXPECT_TRUE(eventually([&] { return window_shown(); })) << "the first copy did not show itself";
  EXPECT_EQ(launch_again(), 0);
  EXPECT_EQ(first.window_processes().size(), 1u) << "the window is brought forward, not rebuilt";
  EXPECT_TRUE(first.running());
}

TEST_F(ShellTest, InTheBackgroundTheIconIsRegisteredAndActivateShowsTheWindow) {
  TrayWatcher watcher(session_);
  session_.save_switches(true, false, false);
  ProgramProcess program(session_, {"--background"});
  ASSERT_TRUE(watcher.next("registered"));
  EXPECT_TRUE(program.window_processes().empty());
  watcher.send("tooltip");
  EXPECT_EQ(watcher.next("title"), "title Corvane Updater");

  watcher.send("activate");
  ASSERT_TRUE(watcher.next("activated"));
  ASSERT_TRUE(eventually([&] { return window_shown(); })) << "Activate did not show the window";

  // Closed with a switch on: the program stays in the tray, and the menu brings it back.
  ASSERT_EQ(session_.run({CORVANE_CLOSE_WINDOW, session_.windows_named(title).front()}).status, 0);
  ASSERT_TRUE(eventually([&] { return program.window_processes().empty(); }));
  watcher.send("click Open Corvane Updater");
  ASSERT_TRUE(watcher.next("clicked Open Corvane Updater"));
  EXPECT_TRUE(eventually([&] { return window_shown(); })) << "\"open\" did not show the window";

  watcher.send("click Quit");
  ASSERT_TRUE(watcher.next("clicked Quit"));
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_TRUE(watcher.next("unregistered")) << "the icon outlived the program";
}

TEST_F(ShellTest, WithEverySwitchOffThereIsNoIcon) {
  TrayWatcher watcher(session_);
  ProgramProcess program(session_);
  ASSERT_TRUE(eventually([&] { return window_shown(); }));
  watcher.send("tooltip");
  EXPECT_EQ(watcher.next(""), "error tooltip") << "an icon was registered";
}

// Run from its package, whose icons are in the theme of the package's tree, the icon names them
// for the panels that draw from the theme; run from the build tree it has the pixmaps alone.
TEST_F(ShellTest, FromItsPackageTheIconNamesTheThemesIcon) {
  namespace fs = std::filesystem;
  const fs::path build = fs::path(CORVANE_PROGRAM).parent_path();
  const fs::path tree = session_.folder() / "unpacked" / "usr";
  fs::create_directories(tree / "bin");
  fs::create_directories(tree / "lib/corvane-updater");
  fs::create_directories(tree / "share/icons");
  fs::copy_file(CORVANE_PROGRAM, tree / "bin/corvane-updater");
  for (const char* name : {"corvane-window", "corvane-net"})
    fs::copy_file(build / name, tree / "lib/corvane-updater" / name);
  write_text(tree / "lib/corvane-updater/package-kind", "deb\n");
  fs::copy(CORVANE_ICON_THEME_DIR, tree / "share/icons/hicolor", fs::copy_options::recursive);

  session_.save_switches(true, false, false);
  TrayWatcher watcher(session_);
  const struct {
    const char* name;
    fs::path program;
    const char* icon_name;
  } cases[] = {
      {"build tree", CORVANE_PROGRAM, "icon-name "},
      {"package tree", tree / "bin/corvane-updater", "icon-name com.corvane.updater"},
  };
  for (const auto& [name, program, icon_name] : cases) {
    SCOPED_TRACE(name);
    ProgramProcess running(session_, {"--background"}, program);
    ASSERT_TRUE(watcher.next("registered"));
    watcher.send("icon");
    EXPECT_EQ(watcher.next("icon-name"), icon_name);
    EXPECT_EQ(watcher.next("pixmaps"), "pixmaps 256 64 48 32 24 22 16");
    watcher.send("click Quit");
    ASSERT_TRUE(watcher.next("clicked Quit"));
    EXPECT_EQ(running.wait_exit(), 0);
    ASSERT_TRUE(watcher.next("unregistered"));
  }
}

// "Check for updates now" wakes the background task at once for a forced pass: with an empty
// catalogue the pass has nothing to install and records its check.
TEST_F(ShellTest, TheMenusCheckRunsAForcedPassAtOnce) {
  HttpsServer catalogue;
  catalogue.routes().Get("/addons.json", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("[]", "application/json");
  });
  session_.set_variable("CORVANE_TEST_CATALOGUE_URL", catalogue.url("/addons.json"));
  session_.set_variable("CORVANE_TEST_CA_FILE", test_ca().ca_file.string());
  const auto addons = session_.folder() / "wow" / "_retail_" / "Interface" / "AddOns";
  std::filesystem::create_directories(addons);
  AppConfig config;
  config.addons_path = addons.string();
  config.auto_addons = true;
  ASSERT_TRUE(write_config(session_.settings_file(), config));

  TrayWatcher watcher(session_);
  ProgramProcess program(session_, {"--background"});
  ASSERT_TRUE(watcher.next("registered"));
  EXPECT_FALSE(last_check_recorded(session_.settings_file()));
  watcher.send("click Check for updates now");
  ASSERT_TRUE(watcher.next("clicked Check for updates now"));
  // Long before the first scheduled wake-up, 90 s after the start.
  EXPECT_TRUE(eventually([&] { return last_check_recorded(session_.settings_file()); },
                         std::chrono::seconds(60)))
      << "no pass ran after \"check\"";
  EXPECT_TRUE(program.running());
}

}  // namespace
}  // namespace corvane::testing
