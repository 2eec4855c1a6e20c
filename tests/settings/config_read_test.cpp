/*
 * Checks how read_config turns the settings file's text into an AppConfig, then how config_path is
 * found and how a legacy installed_version is migrated. A table of cases drives write_file and
 * then read_config, comparing the whole record. Text with a wrong type, too many array elements or
 * content after the first value reads as the default record rather than a partial one. The
 * migration cases check the returned record, and whether the file on disk was rewritten to match
 * it. Each test runs in ConfigTest's fresh folder, so no case sees another's files.
 */
#include <gtest/gtest.h>

#include "config_test_fixture.hpp"

namespace corvane {
namespace {

// Builds the default record with only addons_path set, the expected value of the cases that carry
// a readable path.
AppConfig with_path(std::string path) {
  AppConfig config;
  config.addons_path = std::move(path);
  return config;
}

// One row of the read table: label names the generated test, content is written as it stands
// (embedded NULs included, since it is a std::string), and expected is what read_config must
// return.
struct ReadCase {
  const char* label;
  std::string content;
  AppConfig expected;
};

// Lets gtest name a failing parameter by its label instead of printing the raw bytes of content.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.label;
}

class ReadConfig : public ConfigTest, public ::testing::WithParamInterface<ReadCase> {};

// The whole record is compared, so a file that is only partly read fails as surely as one that is
// read wrongly; the content is added to the failure message.
TEST_P(ReadConfig, ReadsForgivingly) {
  write_file(GetParam().content);
  EXPECT_EQ(read_config(), GetParam().expected) << GetParam().content;
}

// The record that both the nine-element array and the all-fields object must produce;
// auto_last_check of -1 shows that negative integers are taken.
AppConfig full_record() {
  AppConfig config = with_path("C:\\WoW\\_retail_\\Interface\\AddOns");
  config.installed_versions = {{"cvdata", "1.2"}};
  config.games = {{"wow", true}, {"wowt", false}};
  config.auto_data = true;
  config.auto_self = true;
  config.auto_last_check = -1;
  config.auto_last_update = AutoUpdate{1700000000, {"Data 1.2"}};
  return config;
}

// Arrays are read by position in the order the object's fields are written, so ["p"] sets only
// addons_path and auto_last_update comes as [at, items]. Ten elements, a wrong type, or a second
// object after the first make the whole read fall back to defaults, dropping the valid path too.
// Within a map a repeated key keeps its last value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadConfig,
    ::testing::Values(
        ReadCase{"empty", "", {}}, ReadCase{"whitespace", " \n\t", {}},
        ReadCase{"only_byte_order_marks", "\xEF\xBB\xBF\xEF\xBB\xBF", {}},
        ReadCase{"null", "null", {}}, ReadCase{"number", "5", {}}, ReadCase{"string", "\"x\"", {}},
        ReadCase{"two_byte_order_marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"addons_path\":\"p\"}",
                 with_path("p")},
        ReadCase{"utf16", std::string("\xFF\xFE{\0}\0", 6), {}},
        ReadCase{"unknown_key", R"({"addons_path":"p","theme":{"dark":[1,2]}})", with_path("p")},
        ReadCase{"wrong_type_discards_all", R"({"addons_path":"p","auto_data":"yes"})", {}},
        ReadCase{"field_twice", R"({"games":{},"games":{}})", {}},
        ReadCase{"map_key_twice_keeps_last",
                 R"({"addons_path":"p","games":{"wow":true,"wow":false}})",
                 [] {
                   AppConfig c = with_path("p");
                   // The later "wow": false replaces the earlier true.
                   c.games = {{"wow", false}};
                   return c;
                 }()},
        ReadCase{"second_object", R"({"addons_path":"p"} {})", {}},
        ReadCase{"trailing_whitespace", "{\"addons_path\":\"p\"}  \n\n", with_path("p")},
        ReadCase{"array_one_text", R"(["p"])", with_path("p")}, ReadCase{"array_empty", "[]", {}},
        ReadCase{"array_ten_elements", R"(["p",{},{},false,false,false,null,null,null,null])", {}},
        ReadCase{
            "array_nine_elements",
            R"(["C:\\WoW\\_retail_\\Interface\\AddOns",{"cvdata":"1.2"},{"wow":true,"wowt":false},true,false,true,-1,[1700000000,["Data 1.2"]],null])",
            full_record()},
        ReadCase{
            "object_all_fields",
            R"({"addons_path":"C:\\WoW\\_retail_\\Interface\\AddOns","installed_versions":{"cvdata":"1.2"},
                     "games":{"wow":true,"wowt":false},"auto_data":true,"auto_addons":false,"auto_self":true,
                     "auto_last_check":-1,"auto_last_update":{"items":["Data 1.2"],"at":1700000000}})",
            full_record()},
        ReadCase{"fraction", R"({"auto_last_check":1.5})", {}},
        ReadCase{"integer_above_range", R"({"auto_last_check":9223372036854775808})", {}},
        ReadCase{"integer_at_minimum", R"({"auto_last_check":-9223372036854775808})",
                 [] {
                   AppConfig c;
                   // The lowest int64 value must parse, although its magnitude is one more than
                   // INT64_MAX, the value whose successor fails above.
                   c.auto_last_check = INT64_MIN;
                   return c;
                 }()},
        ReadCase{"auto_update_missing_items", R"({"auto_last_update":{"at":1}})", {}},
        ReadCase{"auto_update_key_twice", R"({"auto_last_update":{"at":1,"items":[],"at":2}})", {}},
        ReadCase{"version_not_text", R"({"installed_versions":{"a":1}})", {}},
        ReadCase{"null_boolean", R"({"auto_data":null})", {}},
        ReadCase{"null_optional", R"({"addons_path":null,"auto_last_update":null})", {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Both checks come after read_config, so a read that created the folder or the file would fail
// here.
TEST_F(ConfigTest, MissingFileReadsAsDefaultAndIsNotCreated) {
  EXPECT_EQ(read_config(), AppConfig{});
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(std::filesystem::exists(file().parent_path()));
}

// First config_path matches the fixture's file, which XDG_CONFIG_HOME points into. Inside the
// loop, an empty or relative XDG_CONFIG_HOME falls back to HOME/.config, and with HOME unset as
// well the folder is taken from the working folder.
TEST_F(ConfigTest, PathFollowsTheEnvironment) {
  EXPECT_EQ(config_path(), file());
  const char* home = std::getenv("HOME");
  // HOME is saved so the loop's changes to it do not outlast this test.
  const std::string saved_home = home ? home : "";
  // A relative XDG_CONFIG_HOME would follow the working folder: it is ignored.
  for (const char* config_home : {"", "relative/config", "./config", "config"}) {
    SCOPED_TRACE(config_home);
    ::setenv("XDG_CONFIG_HOME", config_home, 1);
    ::setenv("HOME", "/home/player", 1);
    EXPECT_EQ(config_path(), "/home/player/.config/com.corvane.updater/config.json");
    ::unsetenv("HOME");
    EXPECT_EQ(config_path(), "./com.corvane.updater/config.json");
  }
  ::setenv("HOME", saved_home.c_str(), 1);
}

struct MigrationCase {
  const char* label;
  std::string content;
  // The value expected under installed_versions["corvane"] after the read, or nullopt when no such
  // entry may appear; rewritten says whether the read must change the file on disk.
  std::optional<std::string> corvane;  // the migrated or kept entry
  bool rewritten;
};

void PrintTo(const MigrationCase& c, std::ostream* os) {
  *os << c.label;
}

class LegacyMigration : public ConfigTest, public ::testing::WithParamInterface<MigrationCase> {};

// read_config must clear installed_version in every case. Comparing the disk with the written
// content shows whether a write happened; a rewrite must equal to_config_json of the returned
// record.
TEST_P(LegacyMigration, MovesTheLegacyVersion) {
  const MigrationCase& c = GetParam();
  write_file(c.content);
  AppConfig config = read_config();
  EXPECT_FALSE(config.installed_version);
  if (c.corvane) {
    EXPECT_EQ(config.installed_versions.at("corvane"), *c.corvane);
  } else {
    EXPECT_FALSE(config.installed_versions.contains("corvane"));
  }
  const std::string on_disk = testing::read_text(file());
  EXPECT_EQ(on_disk != c.content, c.rewritten);
  if (c.rewritten) {
    EXPECT_EQ(on_disk, to_config_json(config));
    // The closing quote keeps the search from matching installed_versions, which every written
    // record holds.
    EXPECT_EQ(on_disk.find("installed_version\""), std::string::npos);
  }
}

// An existing corvane entry wins over the legacy text and the file stays as written. An empty or
// null legacy value adds no entry and causes no rewrite.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyMigration,
    ::testing::Values(
        MigrationCase{"into_empty_map", R"({"installed_version":"2.0"})", "2.0", true},
        MigrationCase{"existing_entry_wins",
                      R"({"installed_version":"2.0","installed_versions":{"corvane":"3.1"}})",
                      "3.1", false},
        MigrationCase{"empty_legacy_text", R"({"installed_version":""})", std::nullopt, false},
        MigrationCase{"null_legacy", R"({"installed_version":null})", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConfigTest, FailedMigrationWriteStillReturnsTheMigratedRecord) {
  const std::string legacy = R"({"installed_version":"2.0"})";
  write_file(legacy);
  // The unprivileged child can read the file but cannot write in its folder, so the migration's
  // rewrite fails; read_config must still return the migrated record, and the file keeps the
  // legacy text.
  make_read_only_for_child(file().parent_path());
  int status = testing::run_without_privileges([] {
    AppConfig config = read_config();
    return config.installed_versions.at("corvane") == "2.0" && !config.installed_version ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testing::read_text(file()), legacy);
}

}  // namespace
}  // namespace corvane
