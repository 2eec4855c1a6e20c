/*
 * Tests the set_auto command and the auto_info and load_config reads through the command fixture.
 * set_auto takes a kind and an enabled flag; on success it writes the switch to the settings file,
 * brings the login autostart entry and the tray in line with the switches, and wakes the
 * background task by setting check_now and signalling notify. Each test then checks the settings
 * file, the autostart file, the tray's recorded calls and those two wake-up signals. The error
 * cases show that an unknown kind or a failed write stops before any of these later steps.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "command_fixture.hpp"
#include "platform/linux/xdg_autostart.hpp"

namespace corvane::testing {
namespace {

using SettingsCommandsTest = CommandTest;

// nlohmann::json keeps object keys sorted, so ("self", true) dumps as
// {"enabled":true,"kind":"self"}.
std::string set_auto_args(std::string_view kind, bool enabled) {
  return nlohmann::json{{"kind", kind}, {"enabled", enabled}}.dump();
}

TEST_F(SettingsCommandsTest, SwitchingOnSavesSyncsAndWakesTheBackgroundTask) {
  // The answer has auto_info's shape, and kind "self" shows up under the key self_update.
  EXPECT_EQ(call_json("set_auto", set_auto_args("self", true)),
            Answer(R"({"data":false,"addons":false,"self_update":true,"last_check":null,)"
                   R"("last_update":null})"));
  EXPECT_TRUE(read_config().auto_self);
  EXPECT_EQ(read_text(autostart_file()), *XdgAutostart().wanted_text());
  EXPECT_EQ(tray_.calls(), std::vector<std::string>{"show Corvane Updater"});
  EXPECT_TRUE(app_.auto_state.check_now.load());
  // A zero wait only tests whether notify was already signalled, without blocking the test.
  EXPECT_TRUE(app_.auto_state.notify.wait_for(std::chrono::milliseconds(0)));

  // Already on: written and woken again; the tray only gets a fresh tooltip.
  app_.auto_state.check_now = false;
  EXPECT_TRUE(call_json("set_auto", set_auto_args("self", true)));
  EXPECT_TRUE(app_.auto_state.check_now.load());
  EXPECT_TRUE(app_.auto_state.notify.wait_for(std::chrono::milliseconds(0)));
  // A repeated switch-on refreshes the tooltip instead of showing the tray a second time.
  EXPECT_EQ(tray_.calls().back(), "tooltip Corvane Updater");
}

TEST_F(SettingsCommandsTest, EachKindSelectsItsOwnSwitch) {
  EXPECT_TRUE(call_json("set_auto", set_auto_args("data", true)));
  EXPECT_TRUE(call_json("set_auto", set_auto_args("addons", true)));
  const AppConfig config = read_config();
  EXPECT_TRUE(config.auto_data);
  EXPECT_TRUE(config.auto_addons);
  EXPECT_FALSE(config.auto_self);
}

TEST_F(SettingsCommandsTest, SwitchingTheLastOneOffRemovesEntryAndTrayWithoutWakeUp) {
  AppConfig config;
  config.auto_addons = true;
  config.auto_last_check = 1700000000;
  config.auto_last_update = AutoUpdate{1700000100, {"Corvane 1.2", "Maps 3"}};
  save(config);
  // The switch is turned on first; the signal is drained and check_now reset so that only what the
  // switch-off does is seen.
  ASSERT_TRUE(call_json("set_auto", set_auto_args("addons", true)));
  (void)app_.auto_state.notify.wait_for(std::chrono::milliseconds(0));
  app_.auto_state.check_now = false;
  // The last update's items are joined with ", " on a second tooltip line.
  EXPECT_EQ(tray_.tooltip(), "Corvane Updater\nLast updated: Corvane 1.2, Maps 3");

  // Switching off keeps last_check and last_update in the answer.
  EXPECT_EQ(call_json("set_auto", set_auto_args("addons", false)),
            Answer(R"({"data":false,"addons":false,"self_update":false,"last_check":1700000000,)"
                   R"("last_update":{"at":1700000100,"items":["Corvane 1.2","Maps 3"]}})"));
  EXPECT_FALSE(std::filesystem::exists(autostart_file()));
  EXPECT_FALSE(tray_.shown());
  EXPECT_FALSE(app_.auto_state.check_now.load());
  EXPECT_FALSE(app_.auto_state.notify.wait_for(std::chrono::milliseconds(0)));
}

TEST_F(SettingsCommandsTest, UnknownKindChangesNothing) {
  // Kinds match exactly: wrong case, a trailing space, the config field name, the answer's key
  // name and the empty string all fail.
  for (std::string_view kind : {"Data", "data ", "auto_data", "self_update", ""}) {
    EXPECT_EQ(call_json("set_auto", set_auto_args(kind, true)),
              Answer(std::unexpected("Unknown setting")))
        << kind;
  }
  // No settings file is created for a rejected kind.
  EXPECT_FALSE(std::filesystem::exists(config_file()));
  EXPECT_TRUE(tray_.calls().empty());
  EXPECT_FALSE(app_.auto_state.check_now.load());
}

TEST_F(SettingsCommandsTest, FailedWriteLeavesEntryTrayAndWakeUpAlone) {
  // A plain file where the settings folder belongs: no one, root included, can write there.
  write_text(config_file().parent_path(), "in the way");
  EXPECT_EQ(call_json("set_auto", set_auto_args("data", true)),
            Answer(std::unexpected("File exists (os error 17)")));
  EXPECT_FALSE(std::filesystem::exists(autostart_file()));
  EXPECT_TRUE(tray_.calls().empty());
  EXPECT_FALSE(app_.auto_state.check_now.load());
  EXPECT_FALSE(app_.auto_state.notify.wait_for(std::chrono::milliseconds(0)));
}

TEST_F(SettingsCommandsTest, ReadingWithoutSettingsGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(call("auto_info"),
            Answer(R"({"data":false,"addons":false,"self_update":false,"last_check":null,)"
                   R"("last_update":null})"));
  EXPECT_EQ(call("load_config"),
            Answer(R"({"addons_path":null,"installed_versions":{},"games":{},"auto_data":false,)"
                   R"("auto_addons":false,"auto_self":false,"auto_last_check":null,)"
                   R"("auto_last_update":null})"));
  // Reads answer defaults without creating even the settings folder.
  EXPECT_FALSE(std::filesystem::exists(config_file().parent_path()));
}

TEST_F(SettingsCommandsTest, LoadConfigAnswersEightKeysWithTheLegacyVersionMigrated) {
  // The legacy single installed_version key is expected to come back migrated into
  // installed_versions.
  write_text(config_file(), R"({"addons_path": "/games/AddOns", "installed_version": "2.0",
    "games": {"wow": true, "wowt": false}, "auto_data": true, "auto_last_check": 17})");
  auto answer = call("load_config");
  ASSERT_TRUE(answer && answer->has_value());
  // ordered_json keeps the answer's key order, which the check below depends on.
  auto json = nlohmann::ordered_json::parse(**answer);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"addons_path", "installed_versions", "games",
                                            "auto_data", "auto_addons", "auto_self",
                                            "auto_last_check", "auto_last_update"}));
  EXPECT_EQ(json["installed_versions"], nlohmann::ordered_json({{"corvane", "2.0"}}));
  EXPECT_EQ(json["games"]["wow"], true);
  EXPECT_EQ(json["games"]["wowt"], false);
  // Values present in the file pass through unchanged.
  EXPECT_EQ(json["auto_last_check"], 17);
}

}  // namespace
}  // namespace corvane::testing
