/*
 * Checks write_config's exact text, its folder creation and its error messages, and
 * update_config's read, change and write cycle. The layout tests compare whole files, so any
 * change of field order, indentation or escaping fails them. The interrupted-write test kills a
 * child inside write_file_atomically before its rename. The concurrency test checks that racing
 * threads lose no change.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "base/file_system.hpp"
#include "config_test_fixture.hpp"

namespace corvane {
namespace {

// Fields come in a fixed order with a two-space indent, empty maps as {}, unset optionals as null,
// and no newline after the closing brace.
TEST_F(ConfigTest, DefaultRecordIsWrittenAsTenLines) {
  ASSERT_TRUE(write_config(file(), AppConfig{}));
  EXPECT_EQ(testing::read_text(file()),
            "{\n"
            "  \"addons_path\": null,\n"
            "  \"installed_versions\": {},\n"
            "  \"games\": {},\n"
            "  \"auto_data\": false,\n"
            "  \"auto_addons\": false,\n"
            "  \"auto_self\": false,\n"
            "  \"auto_last_check\": null,\n"
            "  \"auto_last_update\": null\n"
            "}");
}

TEST_F(ConfigTest, FullRecordLayoutAndEscaping) {
  AppConfig config;
  config.addons_path = "C:\\Spiele\\\"Wö\"\t\x01";
  config.installed_versions = {{"cvdata", "1.0"}};
  config.auto_addons = true;
  config.auto_last_check = -5;
  config.auto_last_update = AutoUpdate{42, {"Data 1.0", "Äddon 2"}};
  config.installed_version = "legacy";  // never written
  ASSERT_TRUE(write_config(file(), config));
  EXPECT_EQ(testing::read_text(file()),
            "{\n"
            "  \"addons_path\": \"C:\\\\Spiele\\\\\\\"Wö\\\"\\t\\u0001\",\n"
            "  \"installed_versions\": {\n"
            "    \"cvdata\": \"1.0\"\n"
            "  },\n"
            "  \"games\": {},\n"
            "  \"auto_data\": false,\n"
            "  \"auto_addons\": true,\n"
            "  \"auto_self\": false,\n"
            "  \"auto_last_check\": -5,\n"
            "  \"auto_last_update\": {\n"
            "    \"at\": 42,\n"
            "    \"items\": [\n"
            "      \"Data 1.0\",\n"
            "      \"Äddon 2\"\n"
            "    ]\n"
            "  }\n"
            "}");
  // installed_version is never written, so it is reset before the reread record is compared.
  config.installed_version.reset();
  EXPECT_EQ(read_config(), config);
}

TEST_F(ConfigTest, WriteCreatesMissingFolders) {
  const auto deep = home_ / "a" / "b" / "config.json";
  ASSERT_TRUE(write_config(deep, AppConfig{}));
  EXPECT_TRUE(std::filesystem::is_regular_file(deep));
}

// Errors come back as the system message with the errno number in parentheses.
TEST_F(ConfigTest, WriteFailuresGiveTheSystemText) {
  // A file where a folder should be: "Not a directory", whoever runs the test.
  testing::write_text(home_ / "blocker", "");
  EXPECT_EQ(write_config(home_ / "blocker" / "sub" / "config.json", AppConfig{}).error(),
            "Not a directory (os error 20)");

  std::filesystem::create_directories(file().parent_path());
  make_read_only_for_child(file().parent_path());
  const auto target = file();
  // Run unprivileged, the child cannot create a file in the folder made read-only above, so the
  // write fails with the permission text and leaves no file behind.
  int status = testing::run_without_privileges([&] {
    auto written = write_config(target, AppConfig{});
    return !written && written.error() == "Permission denied (os error 13)" ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ConfigTest, WriteInterruptedBeforeRenameKeepsTheOldFile) {
  AppConfig old_record;
  old_record.addons_path = "old";
  ASSERT_TRUE(write_config(file(), old_record));
  const std::string old_text = testing::read_text(file());

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AppConfig new_record;
    new_record.addons_path = "new";
    // The process dies with the new content flushed to its temporary file but not yet in place.
    (void)write_file_atomically(file(), to_config_json(new_record),
                                {.mode = std::nullopt, .before_rename = [] { ::_exit(0); }});
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(testing::read_text(file()), old_text);
  EXPECT_EQ(read_config(), old_record);
}

// Eight threads each make twenty changes under distinct keys, so the map holds 160 entries only if
// no update overwrote a record that another thread had already changed.
TEST_F(ConfigTest, ConcurrentUpdatesKeepEveryChange) {
  constexpr int threads = 8;
  constexpr int changes_per_thread = 20;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t] {
      for (int i = 0; i < changes_per_thread; ++i) {
        auto updated = update_config([&](AppConfig& config) {
          config.installed_versions[std::to_string(t) + "-" + std::to_string(i)] = "1";
          return true;
        });
        ASSERT_TRUE(updated);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(read_config().installed_versions.size(),
            static_cast<std::size_t>(threads * changes_per_thread));
}

TEST_F(ConfigTest, UpdateThatDeclinesWritesNothing) {
  // Returning false declines the change: update_config still succeeds, and since no file existed
  // before, none appears.
  auto updated = update_config([](AppConfig& config) {
    config.auto_data = true;
    return false;
  });
  ASSERT_TRUE(updated);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace corvane
