// The fake panel that the program's end-to-end tests drive, driven here against a real tray.
#include <gtest/gtest.h>
#include <unistd.h>

#include "event_log.hpp"
#include "loop_thread.hpp"
#include "platform/linux/sni_tray.hpp"
#include "probe_process.hpp"
#include "session_bus.hpp"

namespace corvane {
namespace {

TEST(FakeSniWatcher, ReportsTheItemAndCarriesOutItsCommands) {
  // The watcher runs as its own process on a private session bus; it takes commands and answers
  // one line at a time and says "watching" once it owns the watcher name.
  const std::string address = testing::private_session_bus();
  testing::ProbeProcess watcher({{FAKE_SNI_WATCHER}, {}, {{"DBUS_SESSION_BUS_ADDRESS", address}}});
  ASSERT_EQ(watcher.read_line(), "watching");

  testing::EventLog log;
  testing::LoopThread loop;
  std::unique_ptr<SniTray> tray;
  // The tray is built on the loop thread, so its bus work runs on that loop; it is destroyed there
  // too at the end of the test.
  loop.run([&] {
    tray = std::make_unique<SniTray>(
        Icon{}, SniTray::Handlers{[&](const WindowActivation&) { log.push("activate"); },
                                  [&](std::string_view id, const WindowActivation&) {
                                    log.push("menu " + std::string(id));
                                  }});
  });
  tray->show("Corvane Updater\nLast updated: Alpha");
  // The expected bus name is made from this process's id and 1, and is reached at
  // /StatusNotifierItem.
  const std::string item =
      "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1 /StatusNotifierItem";
  EXPECT_EQ(watcher.read_line(), "registered " + item);

  watcher.write_line("tooltip");
  // The tooltip text is split at its newline into a title and a description.
  EXPECT_EQ(watcher.read_line(), "title Corvane Updater");
  EXPECT_EQ(watcher.read_line(), "description Last updated: Alpha");
  watcher.write_line("activate");
  EXPECT_EQ(watcher.read_line(), "activated");
  // The handlers run on the loop thread, so the test waits for their line instead of reading it at
  // once.
  EXPECT_TRUE(log.wait_for("activate"));
  watcher.write_line("click Quit");
  EXPECT_EQ(watcher.read_line(), "clicked Quit");
  EXPECT_TRUE(log.wait_for("menu quit"));
  watcher.write_line("click Open Corvane Updater");
  EXPECT_EQ(watcher.read_line(), "clicked Open Corvane Updater");
  EXPECT_TRUE(log.wait_for("menu open"));
  watcher.write_line("click nothing");
  // A label no menu entry has makes the watcher answer with an error line.
  EXPECT_EQ(watcher.read_line(), "error click nothing");

  tray->hide();
  // Hiding the tray takes the item off the bus, which the watcher notices and reports as
  // unregistered.
  EXPECT_EQ(watcher.read_line(), "unregistered " + item);
  watcher.write_line("quit");
  EXPECT_EQ(watcher.finish(), 0);
  loop.run([&] { tray.reset(); });
}

}  // namespace
}  // namespace corvane
