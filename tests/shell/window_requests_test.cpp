// A later launch and the tray's clicks show the window with what the desktop handed on for it.
#include <gtest/gtest.h>

#include "auto/tray_events.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/recording_tray.hpp"
#include "shell/second_launch.hpp"

namespace corvane {
namespace {

// All three fields are set, so the equality checks show each field is passed through unchanged.
const WindowActivation given{
    .activation_token = "token-7", .startup_id = "launcher_TIME99", .user_time = 1234};

class WindowRequests : public ::testing::Test {
 protected:
  // Records the activation of each show, in order.
  std::vector<WindowActivation> shown() { return linux_.headless_shell().shown_with(); }

  RecordingTray tray_;
  // app_ takes this platform, so the tray handlers reach the same headless shell that shown()
  // reads.
  LinuxPlatform linux_{tray_};
  AppContext app_{
      .endpoints = {}, .install_lock = {}, .auto_state = {}, .platform = linux_.platform()};
};

TEST_F(WindowRequests, ALaterLaunchShowsTheWindowWithItsLeaveUnlessInTheBackground) {
  // The --background argument suppresses showing entirely.
  on_second_instance(linux_.headless_shell(), {"/p", "--background"}, "/w", given);
  EXPECT_TRUE(shown().empty());
  on_second_instance(linux_.headless_shell(), {"/p"}, "/w", given);
  // Empty arguments and an empty activation still show the window, recorded as a default
  // activation.
  on_second_instance(linux_.headless_shell(), {}, "", {});
  EXPECT_EQ(shown(), (std::vector<WindowActivation>{given, {}}));
}

TEST_F(WindowRequests, TheTraysLeftClickAndOpenShowTheWindowWithTheirLeave) {
  on_tray_icon_event(app_, {.kind = TrayIconEvent::Kind::click,
                            .button = TrayIconEvent::Button::right,
                            .button_up = true,
                            .activation = given});
  on_tray_icon_event(app_, {.kind = TrayIconEvent::Kind::click,
                            .button = TrayIconEvent::Button::left,
                            .button_up = false,
                            .activation = given});
  EXPECT_TRUE(shown().empty()) << "only the release of a left click shows the window";
  on_tray_icon_event(app_, {.kind = TrayIconEvent::Kind::click,
                            .button = TrayIconEvent::Button::left,
                            .button_up = true,
                            .activation = given});
  // Only user_time is set, to check that a menu click's partial activation is passed as given.
  const WindowActivation menu_click{.activation_token = {}, .startup_id = {}, .user_time = 555};
  on_tray_menu_event(app_, "open", menu_click);
  // Any menu item other than "open", such as "check", shows nothing.
  on_tray_menu_event(app_, "check", given);
  EXPECT_EQ(shown(), (std::vector<WindowActivation>{given, menu_click}));
}

}  // namespace
}  // namespace corvane
