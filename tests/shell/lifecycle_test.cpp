/*
 * Checks the shell's start-up path and its handling of run and window events, using a
 * LinuxPlatform built on a RecordingTray. Each test first saves the three auto switches with
 * write_config to config_path(), which the fixture points into its own temporary folder. It then
 * drives on_run_event, setup_app or on_window_event. Finally it inspects the tray, the headless
 * shell, the recorded end_process and task calls, and the auto state's notify.
 */
#include "shell/lifecycle.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/linux_platform.hpp"
#include "platform/recording_tray.hpp"
#include "settings/config_file.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

struct Switches {
  bool data = false, addons = false, self = false;
};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  void save(Switches on) {
    AppConfig config;
    config.auto_data = on.data;
    config.auto_addons = on.addons;
    config.auto_self = on.self;
    ASSERT_TRUE(write_config(config_path(), config));
  }

  // Whether an exit request with `status` is refused.
  static bool refused(std::optional<int> status) {
    bool prevented = false;
    on_run_event({.kind = RunEvent::Kind::exit_requested,
                  .exit_status = status,
                  .prevent_exit = [&] { prevented = true; }});
    return prevented;
  }

  struct SetupSeen {
    std::vector<int> ended;
    int tasks = 0;
  };
  SetupSeen setup(bool background, const WindowActivation& launch = {}) {
    SetupSeen seen;
    // end_process and start_background_task are replaced by recorders, so an ending start shows up
    // as a status in ended and the test process keeps running.
    setup_app(app_, background, launch,
              {.end_process = [&](int status) { seen.ended.push_back(status); },
               .start_background_task = [&] { ++seen.tasks; }});
    return seen;
  }

  testing::TempDir home_;
  RecordingTray tray_;
  // Declared after tray_ so the tray it is given already exists; app_ below likewise needs linux_
  // constructed first.
  LinuxPlatform linux_{tray_};
  AppContext app_{
      .endpoints = {}, .install_lock = {}, .auto_state = {}, .platform = linux_.platform()};
};

// A request without a status is refused when any one switch is on; a request with status 0 goes
// through whatever the switches say.
TEST_F(LifecycleTest, ExitWithoutStatusIsRefusedWhileAnySwitchIsOn) {
  const std::vector<std::pair<Switches, bool>> cases = {
      {{}, false},
      {{.data = true}, true},
      {{.addons = true}, true},
      {{.self = true}, true},
      {{true, true, true}, true},
  };
  for (const auto& [on, expected] : cases) {
    save(on);
    EXPECT_EQ(refused(std::nullopt), expected);
    EXPECT_FALSE(refused(0)) << "a request with a status always goes through";
  }
}

// The switches change between requests with nothing restarted, so each decision must come from the
// file as it is at that moment.
TEST_F(LifecycleTest, ExitDecisionReadsTheFileEveryTime) {
  save({.addons = true});
  EXPECT_TRUE(refused(std::nullopt));
  save({});
  EXPECT_FALSE(refused(std::nullopt));
  save({.self = true});
  EXPECT_TRUE(refused(std::nullopt));
  std::filesystem::remove(config_path());
  EXPECT_FALSE(refused(std::nullopt)) << "a missing file reads as every switch off";
}

TEST_F(LifecycleTest, OtherRunEventsDoNothing) {
  save({.data = true});
  // prevent_exit fails the test if it is called, so ready and exit must never prevent an exit,
  // even with a switch on.
  for (auto kind : {RunEvent::Kind::ready, RunEvent::Kind::exit})
    on_run_event({.kind = kind, .exit_status = {}, .prevent_exit = [] { FAIL(); }});
}

TEST_F(LifecycleTest, SetupShowsTheWindowUnlessInTheBackground) {
  save({});
  SetupSeen seen = setup(false);
  EXPECT_EQ(linux_.headless_shell().windows_shown(), 1);
  EXPECT_TRUE(seen.ended.empty());
  EXPECT_EQ(seen.tasks, 1);
  EXPECT_FALSE(tray_.shown());
}

TEST_F(LifecycleTest, TheWindowShownAtStartCarriesTheLaunchersLeave) {
  save({});
  const WindowActivation launch{
      .activation_token = "wayland-token", .startup_id = "x11-id_TIME42", .user_time = {}};
  setup(false, launch);
  // The activation token and startup id passed to setup_app must reach the one window shown,
  // unchanged.
  EXPECT_EQ(linux_.headless_shell().shown_with(), std::vector<WindowActivation>{launch});
}

TEST_F(LifecycleTest, BackgroundWithEverySwitchOffEndsWithZeroAndStartsNothing) {
  save({});
  SetupSeen seen = setup(true);
  // With every switch off a background start ends with status 0 at once, starting no task and
  // showing neither a window nor the tray.
  EXPECT_EQ(seen.ended, std::vector<int>{0});
  EXPECT_EQ(seen.tasks, 0);
  EXPECT_EQ(linux_.headless_shell().windows_shown(), 0);
  EXPECT_FALSE(tray_.shown());
}

TEST_F(LifecycleTest, BackgroundWithASwitchOnWaitsInTheTray) {
  save({.self = true});
  // With one switch on, a background start keeps running in the tray and starts one background
  // task, but shows no window.
  SetupSeen seen = setup(true);
  EXPECT_TRUE(seen.ended.empty());
  EXPECT_EQ(seen.tasks, 1);
  EXPECT_EQ(linux_.headless_shell().windows_shown(), 0);
  EXPECT_TRUE(tray_.shown());
}

TEST_F(LifecycleTest, DestroyedWindowWakesTheTaskOnlyWhileASelfUpdateWaits) {
  // Each check waits zero milliseconds, so the test never blocks. Only destroyed while
  // self_update_pending is set may wake the task; close_requested does not, and the flag stays
  // set.
  on_window_event(app_, {WindowEvent::Kind::destroyed});
  EXPECT_FALSE(app_.auto_state.notify.wait_for(std::chrono::milliseconds(0)));

  app_.auto_state.self_update_pending = true;
  on_window_event(app_, {WindowEvent::Kind::close_requested});
  EXPECT_FALSE(app_.auto_state.notify.wait_for(std::chrono::milliseconds(0)));
  on_window_event(app_, {WindowEvent::Kind::destroyed});
  EXPECT_TRUE(app_.auto_state.notify.wait_for(std::chrono::milliseconds(0)));
  EXPECT_TRUE(app_.auto_state.self_update_pending) << "the listener changes no flag";
}

}  // namespace
}  // namespace corvane
