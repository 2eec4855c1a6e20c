// The window coming to the front when the user asks for it (the tray's menu and click, a later
// launch), under a window manager that keeps a program from raising its window on its own.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "window/desktop_session.hpp"

namespace corvane::testing {
namespace {

constexpr const char* title = "Corvane Updater";
constexpr const char* open_entry = "Open Corvane Updater";

class FocusTest : public ::testing::Test {
 public:
  // A launch as a desktop's launcher makes it, with a fresh startup id in its environment.
  std::string launch_with_startup_id(std::vector<std::string> args = {}) {
    const std::string id = "corvane-test-launch_TIME" + std::to_string(session_.server_time());
    session_.set_variable("DESKTOP_STARTUP_ID", id);
    ProgramProcess later(session_, std::move(args));
    session_.unset_variable("DESKTOP_STARTUP_ID");
    EXPECT_EQ(later.wait_exit(), 0);
    return id;
  }

 protected:
  void SetUp() override {
#ifndef CORVANE_FAKE_WATCHER
    GTEST_SKIP() << "this build has no fake-sni-watcher";
#endif
#ifndef CORVANE_WINDOW_MANAGER
    GTEST_SKIP() << "no mutter here (scripts/install-deps.sh test installs it)";
#endif
    ASSERT_TRUE(session_.start_window_manager()) << "the window manager did not come up";
    // The icon is there while a switch is on.
    session_.save_switches(true, false, false);
    watcher_ = std::make_unique<TrayWatcher>(session_);
  }

  std::string wait_for_window() {
    std::vector<std::string> found;
    EXPECT_TRUE(eventually([&] { return (found = session_.windows_named(title)).size() == 1; }))
        << "the window never appeared";
    return found.empty() ? "" : found.front();
  }

  bool in_front(const std::string& window) const {
    return session_.active_window() == window && session_.top_window() == window;
  }

  // The time the window's process last saw the user act in it (GTK keeps it in
  // _NET_WM_USER_TIME, on a window of its own that the toplevel names); 0 when none.
  std::uint32_t user_time_of(const std::string& window) const {
    std::string holder = window;
    const std::string named = session_.window_property(window, "_NET_WM_USER_TIME_WINDOW");
    if (const auto at = named.find("# 0x"); at != std::string::npos)
      holder = std::to_string(std::stoul(named.substr(at + 2), nullptr, 16));
    const std::string time = session_.window_property(holder, "_NET_WM_USER_TIME");
    const auto equals = time.find("= ");
    return equals == std::string::npos ? 0 : std::stoul(time.substr(equals + 2));
  }

  // The user has worked in the program's window, then in another program's window, which now
  // covers it and has the focus.
  std::unique_ptr<CoverWindow> work_in_then_leave(const std::string& window) {
    click_and_wait(window);
    EXPECT_TRUE(eventually([&] { return in_front(window); })) << "the click did not focus";
    auto cover = std::make_unique<CoverWindow>(session_);
    click_and_wait(cover->id());
    EXPECT_TRUE(eventually([&] { return in_front(cover->id()); })) << "the click did not focus";
    return cover;
  }
  // A click in a window, once the window's program has taken note of it.
  void click_and_wait(const std::string& window) {
    const std::uint32_t before = session_.server_time();
    session_.click(window);
    EXPECT_TRUE(eventually([&] { return user_time_of(window) >= before; }))
        << "the window's program never saw the click";
  }

  void screenshot(const std::string& name) {
    EXPECT_TRUE(session_.screenshot("focus-" + name + ".png"));
  }

  DesktopSession session_;
  std::unique_ptr<TrayWatcher> watcher_;
};

// Each way of asking brings back the window that another one covers.
struct Asking {
  const char* name;
  std::function<void(FocusTest& test, TrayWatcher& watcher, DesktopSession& session)> ask;
};

void PrintTo(const Asking& asking, std::ostream* out) {
  *out << asking.name;
}

class FocusAsking : public FocusTest, public ::testing::WithParamInterface<Asking> {};

TEST_P(FocusAsking, BringsTheCoveredWindowToTheFront) {
  ProgramProcess program(session_);
  ASSERT_TRUE(watcher_->next("registered"));
  const std::string window = wait_for_window();
  const auto cover = work_in_then_leave(window);

  GetParam().ask(*this, *watcher_, session_);
  EXPECT_TRUE(eventually([&] { return in_front(window); }))
      << "the window stayed behind: " << session_.window_property(window, "_NET_WM_STATE");
  // A moment for the uncovered page to be painted: the picture is for people to look at.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  screenshot(GetParam().name);
  EXPECT_EQ(program.window_processes().size(), 1u) << "the window was rebuilt";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FocusAsking,
    ::testing::Values(
        // The menu's click carries its own time.
        Asking{"menu_open",
               [](FocusTest&, TrayWatcher& watcher, DesktopSession& session) {
                 watcher.send("click-at " + std::to_string(session.server_time()) + " " +
                              open_entry);
                 ASSERT_TRUE(watcher.next(std::string("clicked ") + open_entry));
               }},
        // A left click on the icon comes without one: it happened just now.
        Asking{"tray_click",
               [](FocusTest&, TrayWatcher& watcher, DesktopSession&) {
                 watcher.send("activate");
                 ASSERT_TRUE(watcher.next("activated"));
               }},
        Asking{"second_launch", [](FocusTest& test, TrayWatcher&,
                                   DesktopSession&) { test.launch_with_startup_id(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The window manager here does refuse: a launch that brings no leave of the desktop (started
// from a terminal) leaves the window behind, asking for attention.
TEST_F(FocusTest, ALaunchWithoutAStartupIdLeavesTheWindowBehind) {
  ProgramProcess program(session_);
  const std::string window = wait_for_window();
  const auto cover = work_in_then_leave(window);

  ProgramProcess later(session_);
  EXPECT_EQ(later.wait_exit(), 0);
  EXPECT_TRUE(eventually([&] {
    return session_.window_property(window, "_NET_WM_STATE").find("DEMANDS_ATTENTION") !=
           std::string::npos;
  })) << "the window manager let the window come forward";
  EXPECT_EQ(session_.active_window(), cover->id());
}

// The later launch's startup id reaches the window, which shows it to the window manager.
TEST_F(FocusTest, TheLaunchsStartupIdReachesTheWindow) {
  ProgramProcess program(session_);
  const std::string window = wait_for_window();
  const auto cover = work_in_then_leave(window);

  const std::string id = launch_with_startup_id();
  EXPECT_TRUE(eventually([&] {
    return session_.window_property(window, "_NET_STARTUP_ID") ==
           "_NET_STARTUP_ID(UTF8_STRING) = \"" + id + "\"";
  })) << session_.window_property(window, "_NET_STARTUP_ID");
}

// A panel's activation token, given just before the click, goes with the window the click shows.
TEST_F(FocusTest, ThePanelsActivationTokenReachesTheWindow) {
  ProgramProcess program(session_);
  ASSERT_TRUE(watcher_->next("registered"));
  const std::string window = wait_for_window();
  const auto cover = work_in_then_leave(window);

  watcher_->send("provide corvane-test-token-1");
  ASSERT_TRUE(watcher_->next("provided corvane-test-token-1"));
  watcher_->send("activate");
  ASSERT_TRUE(watcher_->next("activated"));
  EXPECT_TRUE(eventually([&] {
    return session_.window_property(window, "_NET_STARTUP_ID") ==
           "_NET_STARTUP_ID(UTF8_STRING) = \"corvane-test-token-1\"";
  })) << session_.window_property(window, "_NET_STARTUP_ID");
  EXPECT_TRUE(eventually([&] { return in_front(window); }));
}

// GNOME Shell's AppIndicator extension provides a startup id made for the click, then sends the
// menu entry's event with the click's time: the token goes with that entry to the window.
TEST_F(FocusTest, GnomesTokenForTheMenuEntryReachesTheWindow) {
  ProgramProcess program(session_);
  ASSERT_TRUE(watcher_->next("registered"));
  const std::string window = wait_for_window();
  const auto cover = work_in_then_leave(window);

  const std::string time = std::to_string(session_.server_time());
  const std::string token = "gnome-shell-4242-corvane-test-com.corvane.updater-7_TIME" + time;
  watcher_->send("gnome-click " + token + " " + time + " " + open_entry);
  ASSERT_TRUE(watcher_->next(std::string("clicked ") + open_entry));
  EXPECT_TRUE(eventually([&] {
    return session_.window_property(window, "_NET_STARTUP_ID") ==
           "_NET_STARTUP_ID(UTF8_STRING) = \"" + token + "\"";
  })) << session_.window_property(window, "_NET_STARTUP_ID");
  EXPECT_TRUE(eventually([&] { return in_front(window); }))
      << "the window stayed behind: " << session_.window_property(window, "_NET_WM_STATE");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  screenshot("menu_open_as_gnome");
}

// A window built for the request (none was open) comes in front the same way.
TEST_F(FocusTest, ANewWindowComesInFrontOfTheOneTheUserWorksIn) {
  ProgramProcess program(session_, {"--background"});
  ASSERT_TRUE(watcher_->next("registered"));
  CoverWindow cover(session_);
  click_and_wait(cover.id());
  ASSERT_TRUE(eventually([&] { return in_front(cover.id()); })) << "the click did not focus";

  const std::string id = launch_with_startup_id();
  const std::string window = wait_for_window();
  EXPECT_TRUE(eventually([&] { return in_front(window); }))
      << "a launch's new window stayed behind";
  EXPECT_EQ(session_.window_property(window, "_NET_STARTUP_ID"),
            "_NET_STARTUP_ID(UTF8_STRING) = \"" + id + "\"");
}

}  // namespace
}  // namespace corvane::testing
