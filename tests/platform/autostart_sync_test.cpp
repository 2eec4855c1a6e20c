/*
 * Tests for the login autostart entry on Linux and the tray that goes with it. They cover the
 * desktop-entry text XdgAutostart builds and where the entry lives under XDG_CONFIG_HOME or HOME.
 * They check how sync_autostart writes or removes that entry and shows or hides the tray for a
 * given AppConfig, which program a copy names after its file was replaced, and the tray tooltip.
 * The fixture points XDG_CONFIG_HOME at a fresh temporary folder for each test and records tray
 * calls through a RecordingTray that the LinuxPlatform is built on.
 */
#include "sync/autostart_sync.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/linux/linux_platform.hpp"
#include "platform/linux/package_layout.hpp"
#include "platform/recording_tray.hpp"
#include "probe_process.hpp"
#include "support/temp_dir.hpp"
#include "sync/tray_sync.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class AutostartSyncTest : public ::testing::Test {
 protected:
  // Overwrite is 1, so a value inherited from the runner's environment cannot win; TearDown unsets
  // the variable rather than restoring an earlier value.
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  fs::path entry() const { return home_ / "autostart" / "com.corvane.updater.desktop"; }
  // Gives 0 when there is no entry; tests compare it across two syncs to tell whether the file was
  // left alone.
  ino_t entry_inode() const {
    struct stat info {};
    return ::stat(entry().c_str(), &info) == 0 ? info.st_ino : 0;
  }
  // Only the three auto switches are set; every other field keeps its default.
  static AppConfig switched(bool data, bool addons, bool self) {
    AppConfig config;
    config.auto_data = data;
    config.auto_addons = addons;
    config.auto_self = self;
    return config;
  }

  testing::TempDir home_;
  RecordingTray tray_;
  LinuxPlatform linux_{tray_};
};

TEST_F(AutostartSyncTest, EntryRunsTheProgramInTheBackground) {
  const std::string text =
      XdgAutostart::entry_text("/opt/My \"Apps\"/$HOME/100%/back\\slash/corvane");
  // The path is wrapped in quotes with its space kept. A quote becomes \\", a dollar sign becomes
  // \\$, a percent sign is doubled and each backslash becomes four backslashes.
  EXPECT_EQ(text,
            "[Desktop Entry]\nType=Application\nName=Corvane Updater\n"
            "Exec=\"/opt/My \\\\\"Apps\\\\\"/\\\\$HOME/100%%/back\\\\\\\\slash/corvane\" "
            "--background\n");
  // With no argument the wanted text names the running program's own path, as /proc/self/exe
  // resolves it.
  EXPECT_EQ(XdgAutostart().wanted_text(),
            XdgAutostart::entry_text(fs::read_symlink("/proc/self/exe")));
}

TEST_F(AutostartSyncTest, AnySwitchOnWritesTheEntryOnceAndShowsTheTray) {
  // Each switch alone is enough; the all-off sync after each one leaves no entry and a hidden tray
  // for the next.
  for (const AppConfig& config :
       {switched(true, false, false), switched(false, true, false), switched(false, false, true)}) {
    sync_autostart(linux_.platform(), config);
    EXPECT_EQ(testing::read_text(entry()), *XdgAutostart().wanted_text());
    EXPECT_TRUE(tray_.shown());
    sync_autostart(linux_.platform(), AppConfig{});
  }

  sync_autostart(linux_.platform(), switched(true, true, true));
  const ino_t written = entry_inode();
  sync_autostart(linux_.platform(), switched(true, false, false));
  // Turning off two of three switches keeps the entry's text the same, so the file must keep its
  // inode.
  EXPECT_EQ(entry_inode(), written) << "the same text is not written again";

  // An entry naming another program's path is stale and must be replaced by the wanted text.
  testing::write_text(entry(), XdgAutostart::entry_text("/old/place/corvane"));
  sync_autostart(linux_.platform(), switched(true, false, false));
  EXPECT_EQ(testing::read_text(entry()), *XdgAutostart().wanted_text());
}

TEST_F(AutostartSyncTest, AllSwitchesOffRemoveTheEntryAndTheTray) {
  // Even an entry with unrelated content is removed; since no tray was shown, hiding one makes no
  // call.
  testing::write_text(entry(), "an old entry");
  sync_autostart(linux_.platform(), AppConfig{});
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_TRUE(tray_.calls().empty()) << "no tray to remove";

  sync_autostart(linux_.platform(), switched(false, true, false));
  sync_autostart(linux_.platform(), AppConfig{});
  EXPECT_FALSE(fs::exists(entry()));
  // One switch on then all off gives exactly one show, with the tooltip text, followed by one
  // hide, in that order.
  EXPECT_EQ(tray_.calls(), (std::vector<std::string>{"show Corvane Updater", "hide"}));
}

// A relative XDG_CONFIG_HOME would put the entry under whatever folder the program started in.
TEST(LoginEntryPath, IgnoresARelativeConfigHome) {
  // HOME is saved so the real value can be put back at the end, since setenv changes it for the
  // whole test process.
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  ::setenv("HOME", "/home/player", 1);
  // An empty value, a relative path with a slash and a bare name all fall back to HOME/.config.
  for (const char* config_home : {"", "relative/config", "config"}) {
    SCOPED_TRACE(config_home);
    ::setenv("XDG_CONFIG_HOME", config_home, 1);
    EXPECT_EQ(XdgAutostart::entry_path(),
              "/home/player/.config/autostart/com.corvane.updater.desktop");
  }
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  EXPECT_EQ(XdgAutostart::entry_path(), "/xdg/config/autostart/com.corvane.updater.desktop");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", saved_home.c_str(), 1);
}

// A package upgrade renames the new file over the one that runs. The entry a copy writes after
// that still names a program that exists: its own path, or for a copy from its package the
// package's installed program.
TEST(LoginEntryOfAReplacedCopy, NamesTheProgramNotTheDeletedFile) {
  // One case runs from a build tree and one from an unpacked package, each under its own temporary
  // root.
  const struct {
    const char* name;
    const char* program;  // where the copy runs, under a temporary root
    bool packaged;        // with the package's marker beside its folder
  } cases[] = {
      {"build tree", "build/corvane-updater", false},
      {"unpacked package", "usr/bin/corvane-updater", true},
  };
  for (const auto& [name, relative, packaged] : cases) {
    SCOPED_TRACE(name);
    testing::TempDir root;
    const fs::path program = root / relative;
    const auto place_copy = [&](const fs::path& at) {
      fs::create_directories(at.parent_path());
      fs::copy_file(AUTOSTART_PROBE, at);
      fs::permissions(at, fs::perms::owner_all);
    };
    place_copy(program);
    // The package marker sits at usr/lib/corvane-updater beside the program's usr/bin folder, so
    // the copy counts as packaged.
    if (packaged) testing::write_text(root / "usr/lib/corvane-updater/package-kind", "deb\n");

    // The probe runs with the temporary root as its working folder and reports "ready" once
    // started.
    testing::ProbeProcess copy({{program.string()}, root.path(), {}});
    ASSERT_EQ(copy.read_line(), "ready");
    const fs::path replacement = program.parent_path() / "corvane-updater.new";
    place_copy(replacement);
    // Renaming a new file over the running one, as an upgrade does, leaves the process's /proc exe
    // link ending in " (deleted)", which the next assertion confirms.
    fs::rename(replacement, program);
    ASSERT_TRUE(
        fs::read_symlink(fmt::format("/proc/{}/exe", copy.pid())).string().ends_with(" (deleted)"));

    copy.write_line("entry");
    const auto line = copy.read_line();
    ASSERT_TRUE(line.has_value());
    // The probe answers "entry" with the entry text as one JSON string, which parse turns back
    // into text to compare.
    EXPECT_EQ(nlohmann::json::parse(*line),
              XdgAutostart::entry_text(packaged ? installed_program() : program));
    EXPECT_EQ(copy.finish(), 0);
  }
}

TEST(TrayTooltip, NamesTheLastUpdatedItems) {
  AppConfig config;
  EXPECT_EQ(tray_tooltip(config), "Corvane Updater");
  // An update that names no items adds nothing to the tooltip.
  config.auto_last_update = AutoUpdate{1, {}};
  EXPECT_EQ(tray_tooltip(config), "Corvane Updater");
  config.auto_last_update = AutoUpdate{1, {"Corvane 1.2", "Maps 3"}};
  // Items go on a second line after "Last updated: ", joined by a comma and a space.
  EXPECT_EQ(tray_tooltip(config), "Corvane Updater\nLast updated: Corvane 1.2, Maps 3");
}

}  // namespace
}  // namespace corvane
