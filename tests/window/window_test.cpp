// The program as a person starts it, in a private desktop: its window, its page and how it ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "base/file_system.hpp"
#include "settings/config_file.hpp"
#include "support/ending_copy.hpp"
#include "window/desktop_session.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;

constexpr const char* title = "Corvane Updater";

class WindowTest : public ::testing::Test {
 protected:
  // The window's X id once it is visible.
  std::string wait_for_window() {
    std::vector<std::string> found;
    EXPECT_TRUE(eventually([&] { return (found = session_.windows_named(title)).size() == 1; }))
        << "the window never appeared";
    return found.empty() ? "" : found.front();
  }
  bool page_reported(const std::string& name, const json& value) {
    return session_.traced("call invoke test_report " +
                           json{{"name", name}, {"value", value}}.dump());
  }
  void close_window(const std::string& window) {
    ASSERT_EQ(session_.run({CORVANE_CLOSE_WINDOW, window}).status, 0);
  }
  // The login entry is written by the setup step: once it is there, the setup has run.
  bool setup_ran() const {
    return std::filesystem::exists(session_.folder() / "config" / "autostart" /
                                   "com.corvane.updater.desktop");
  }

  // The program is alive and answers: a later launch hands over to it and a new window opens.
  void expect_still_serving(ProgramProcess& program) {
    ProgramProcess later(session_);
    EXPECT_EQ(later.wait_exit(), 0) << "the later launch found no running copy";
    EXPECT_TRUE(eventually([&] { return session_.windows_named(title).size() == 1; }));
    EXPECT_TRUE(program.running());
  }

  DesktopSession session_;
};

TEST_F(WindowTest, StartShowsTheWindowWithThePageAndItsBridge) {
  ProgramProcess program(session_);
  const std::string window = wait_for_window();
  const std::string geometry = session_.geometry(window);
  EXPECT_NE(geometry.find("Geometry: 500x500"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Position: 262,134"), std::string::npos)
      << "centred on 1024x768: " << geometry;

  ASSERT_TRUE(eventually([&] { return page_reported("done", true); })) << "the page never finished";
  EXPECT_EQ(session_.trace().front(), "call invoke load_config {}") << "the first call";
  EXPECT_TRUE(page_reported("bridge", "app,dialog,event,invoke,process,updater"));
  EXPECT_TRUE(page_reported("version", {{"ok", "1.0.7"}}));
  EXPECT_TRUE(page_reported("rejection",
                            {{"error",
                              "invalid args `enabled` for command `set_auto`: command set_auto "
                              "missing required key enabled"}}));
  EXPECT_TRUE(page_reported(
      "outside",
      {{"ok", false},
       {"error", "The shell operation \"window:close\" is not allowed in the window \"main\""}}));
  EXPECT_TRUE(page_reported("listening", "function"));
  EXPECT_TRUE(eventually([&] { return page_reported("event", json::array({"Alpha 1.2"})); }))
      << "the application event never reached the listener";
  EXPECT_FALSE(page_reported("inline", true)) << "an inline script outside the policy ran";
  EXPECT_TRUE(session_.screenshot("window-test-screenshot.png"));
  EXPECT_TRUE(program.running());
}

// The page the program ships, in its window: with a folder chosen it goes straight to the list
// and checks for updates (the servers here answer nothing, so the check fails and says so).
TEST_F(WindowTest, TheBuiltInPageChecksForUpdates) {
  const auto addons = session_.folder() / "wow" / "_retail_" / "Interface" / "AddOns";
  std::filesystem::create_directories(addons);
  AppConfig config;
  config.addons_path = addons.string();
  ASSERT_TRUE(write_config(session_.settings_file(), config));
  session_.use_builtin_page();
  ProgramProcess program(session_);
  wait_for_window();
  EXPECT_TRUE(eventually([&] { return session_.traced("call invoke check_for_updates {}"); }))
      << "the page never asked for the check";
  const auto calls = session_.trace();
  const auto first_command = std::find_if(calls.begin(), calls.end(), [](const std::string& line) {
    return line.starts_with("call invoke ");
  });
  ASSERT_NE(first_command, calls.end());
  EXPECT_EQ(*first_command, "call invoke load_config {}");
  // A moment for the failed check to be painted: the picture is for people to look at.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(session_.screenshot("real-page-screenshot.png"));
}

// The page's restart: this copy ends with 0, and a new one starts with the same arguments once
// it has gone (so it is no second launch) and shows its window.
TEST_F(WindowTest, RestartEndsTheProgramAndStartsItAgain) {
  AppConfig config;
  config.addons_path = "restart";
  ASSERT_TRUE(write_config(session_.settings_file(), config));
  ProgramProcess program(session_);
  const std::string first_window = wait_for_window();
  EXPECT_EQ(program.wait_exit(), 0);
  std::vector<std::string> windows;
  ASSERT_TRUE(eventually([&] {
    windows = session_.windows_named(title);
    return windows.size() == 1 && windows.front() != first_window;
  })) << "no new copy showed its window";
  // The new copy is the parent of the new window's process; it is ended here, as nobody else
  // knows of it.
  const ToolResult owner = session_.run({"xdotool", "getwindowpid", windows.front()});
  ASSERT_EQ(owner.status, 0);
  const pid_t window_pid = std::stoi(owner.out);
  pid_t new_copy = -1;
  for (const ProcessRecord& process : list_processes())
    if (process.pid == window_pid) new_copy = process.parent;
  ASSERT_GT(new_copy, 1);
  EXPECT_NE(new_copy, program.pid());
  ::kill(new_copy, SIGTERM);
}

// The window process alone holds the program's link: the web engine's processes that it starts
// (the one that renders the page above all) get no socket, pipe or lock of the program's, and
// not the window's end of the link either.
TEST_F(WindowTest, TheWebEnginesProcessesHoldNothingOfTheProgram) {
  ProgramProcess program(session_);
  wait_for_window();
  ASSERT_TRUE(eventually([&] { return page_reported("done", true); }));
  std::vector<pid_t> windows;
  ASSERT_TRUE(eventually([&] { return (windows = program.window_processes()).size() == 1; }));

  // The program's own objects beside its standard streams; its end of the link is among them.
  const std::string lock = (session_.folder() / "runtime" / "com.corvane.updater-sim").string();
  std::set<std::string> owned;
  for (const auto& [fd, target] : descriptors(program.pid()))
    if (fd > 2 &&
        (target.starts_with("socket:[") || target.starts_with("pipe:[") || target == lock))
      owned.insert(target);
  ASSERT_TRUE(owned.contains(lock)) << "the program holds no guard";
  const auto window_fds = descriptors(windows.front());
  ASSERT_TRUE(window_fds.contains(3) && window_fds.at(3).starts_with("socket:["));
  const std::string window_end = window_fds.at(3);
  for (const auto& [fd, target] : window_fds)
    EXPECT_FALSE(fd > 2 && owned.contains(target))
        << "corvane-window holds the program's " << target << " as fd " << fd;

  const std::vector<ProcessRecord> engine = descendants(windows.front());
  ASSERT_FALSE(engine.empty()) << "the window process started no process";
  for (const ProcessRecord& process : engine) {
    for (const auto& [fd, target] : descriptors(process.pid)) {
      EXPECT_NE(target, window_end) << process.name << " holds the window's link as fd " << fd;
      EXPECT_FALSE(owned.contains(target))
          << process.name << " holds the program's " << target << " as fd " << fd;
    }
  }
}

TEST_F(WindowTest, TheFolderPickerAnswersWithTheChosenFolder) {
  AppConfig config;
  config.addons_path = "pick";
  ASSERT_TRUE(write_config(session_.settings_file(), config));
  const auto folder = session_.folder() / "AddOns";
  std::filesystem::create_directories(folder);
  ProgramProcess program(session_);
  wait_for_window();
  std::vector<std::string> pickers;
  ASSERT_TRUE(eventually([&] {
    return (pickers = session_.windows_named("Choose the test folder")).size() == 1;
  })) << "no folder picker with the page's title";
  session_.run({"xdotool", "windowfocus", "--sync", pickers.front()});
  session_.run({"xdotool", "key", "ctrl+l"});
  session_.run({"xdotool", "type", "--delay", "20", folder.string()});
  session_.run({"xdotool", "key", "Return"});
  EXPECT_TRUE(eventually([&] {
    return page_reported("picked", {{"ok", folder.string()}});
  })) << "the page did not get the folder";

  ASSERT_TRUE(eventually(
      [&] { return (pickers = session_.windows_named("Choose the test folder")).size() == 1; }));
  session_.run({"xdotool", "windowfocus", "--sync", pickers.front()});
  session_.run({"xdotool", "key", "Escape"});
  EXPECT_TRUE(eventually([&] {
    return page_reported("picked again", {{"ok", nullptr}});
  })) << "a cancelled picker answers null";
}

// Started while the running copy is ending (its socket still listens, it answers nobody and lets
// go a second later): this launch is not lost, it becomes the running copy and shows its window.
TEST_F(WindowTest, ALaunchWhileTheRunningCopyEndsBecomesTheRunningCopy) {
  EndingCopy ending(session_.folder() / "runtime");
  ProgramProcess program(session_);
  ASSERT_TRUE(ending.connection_queued(patience)) << "the launch never tried to hand over";
  std::this_thread::sleep_for(1s);
  ending.let_go();
  wait_for_window();
  EXPECT_TRUE(program.running());
  expect_still_serving(program);
}

TEST_F(WindowTest, ClosingTheWindowWithEverySwitchOffEndsWithZero) {
  ProgramProcess program(session_);
  const std::string window = wait_for_window();
  ASSERT_TRUE(eventually([&] { return session_.traced("call invoke load_config {}"); }));
  close_window(window);
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST_F(WindowTest, ClosingTheWindowWithASwitchOnKeepsTheProgram) {
  session_.save_switches(false, true, false);
  ProgramProcess program(session_);
  const std::string window = wait_for_window();
  ASSERT_TRUE(eventually([&] { return session_.traced("call invoke load_config {}"); }));
  close_window(window);
  ASSERT_TRUE(eventually([&] { return program.window_processes().empty(); }));
  expect_still_serving(program);
}

TEST_F(WindowTest, AKilledWindowProcessIsAClosedWindow) {
  for (bool switch_on : {true, false}) {
    SCOPED_TRACE(switch_on ? "a switch on" : "every switch off");
    if (switch_on)
      session_.save_switches(true, false, false);
    else
      std::filesystem::remove(session_.settings_file());
    ProgramProcess program(session_);
    wait_for_window();
    std::vector<pid_t> windows;
    ASSERT_TRUE(eventually([&] { return (windows = program.window_processes()).size() == 1; }));
    ::kill(windows.front(), SIGKILL);
    ASSERT_TRUE(eventually([&] { return session_.windows_named(title).empty(); }));
    ASSERT_TRUE(eventually([&] { return program.window_processes().empty(); }));
    if (switch_on) {
      expect_still_serving(program);
    } else {
      EXPECT_EQ(program.wait_exit(), 0);
    }
  }
}

TEST_F(WindowTest, BackgroundWithEverySwitchOffEndsWithZeroAndNoWindow) {
  ProgramProcess program(session_, {"--background"});
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_TRUE(session_.windows_named(title).empty());
  EXPECT_TRUE(session_.trace().empty());
}

TEST_F(WindowTest, BackgroundWithASwitchOnWaitsWithoutWindow) {
  session_.save_switches(false, false, true);
  ProgramProcess program(session_, {"--background"});
  ASSERT_TRUE(eventually([&] { return setup_ran(); }));
  EXPECT_TRUE(program.running());
  EXPECT_TRUE(program.window_processes().empty()) << "no window is built in the background";
}

TEST_F(WindowTest, ABackgroundFlagOfAnotherFormShowsTheWindow) {
  for (const char* arg : {"--BACKGROUND", "--background ", "--background=1"}) {
    SCOPED_TRACE(arg);
    ProgramProcess program(session_, {arg});
    const std::string window = wait_for_window();
    close_window(window);
    EXPECT_EQ(program.wait_exit(), 0);
  }
}

// What waits in the tray links no toolkit, web engine or TLS library: the window and the
// network worker have them.
TEST(ProgramExecutableTest, LinksNeitherGtkNorWebKitNorTls) {
  DesktopSession session;
  for (const char* program : {CORVANE_PROGRAM, CORVANE_SHIPPED_PROGRAM}) {
    SCOPED_TRACE(program);
    const ToolResult libraries = session.run({"ldd", program});
    ASSERT_EQ(libraries.status, 0);
    EXPECT_NE(libraries.out.find("libglib-2.0"), std::string::npos) << libraries.out;
    for (const char* library : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libsoup",
                                "libcurl", "libssl", "libcrypto", "libgnutls"})
      EXPECT_EQ(libraries.out.find(library), std::string::npos) << library;
  }
}

// The program a person runs reads none of the test build's switches: no server, CA or page can
// be swapped from its environment.
TEST(ProgramExecutableTest, TheShippedProgramHasNoTestSwitches) {
  const auto program = read_file(CORVANE_SHIPPED_PROGRAM);
  ASSERT_TRUE(program);
  EXPECT_EQ(program->find("CORVANE_TEST_"), std::string::npos);
  const auto test_build = read_file(CORVANE_PROGRAM);
  ASSERT_TRUE(test_build);
  EXPECT_NE(test_build->find("CORVANE_TEST_CA_FILE"), std::string::npos);
}

std::string desktop_entry_key(const std::string& key) {
  std::ifstream entry(CORVANE_DESKTOP_ENTRY);
  for (std::string line; std::getline(entry, line);)
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  return {};
}

// Desktops find the program's name and icon for a window, and group it with its launcher, by the
// window's class: the desktop entry names it, and it is the entry's own id.
TEST_F(WindowTest, ItsClassIsTheDesktopEntrysIdAndTheEntryNamesIt) {
  ProgramProcess program(session_);
  const std::string window = wait_for_window();
  EXPECT_EQ(desktop_entry_key("StartupWMClass"), "com.corvane.updater");
  EXPECT_EQ(session_.window_property(window, "WM_CLASS"),
            "WM_CLASS(STRING) = \"com.corvane.updater\", \"" + desktop_entry_key("StartupWMClass") +
                "\"");
}

}  // namespace
}  // namespace corvane::testing
