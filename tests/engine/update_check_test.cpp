/*
 * Tests check_all_addons against fake catalogue and version services, with a temporary settings
 * home and a temporary installation that holds a retail, a PTR and a Forever game folder. The
 * fixture queues catalogue entries and their version answers with add_addon and writes .toc files
 * and settings; check() then serves the joined catalogue and runs the check. Each test inspects
 * the returned statuses and the settings read back afterwards. Parameterised suites cover which
 * installed version is reported and recorded, and which .toc file each client is taken to load.
 * Further tests cover catalogue failure, settings written during a check, a folder changed
 * mid-check, request order and AddonStatus JSON.
 */
#include "engine/update_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <thread>

#include "commands/game_commands.hpp"
#include "engine/fake_services.hpp"
#include "settings/config_file.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// The settings in a folder of the test's own, a game installation with a retail game (the chosen
// folder), a retail PTR and a WoW: Forever game, and the services.
class UpdateCheckTest : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME is overwritten (third argument 1) so a value from the environment cannot point
  // the settings elsewhere. Every game folder gets its code in .flavor.info and an empty AddOns
  // folder, so all three games are detectable even in tests that write no .toc file.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
    for (const auto& [folder, flavour] :
         {std::pair{"_retail_", "wow"}, {"_ptr_", "wowt"}, {"_classic_era_", "wowf"}}) {
      testing::write_text(games_ / folder / ".flavor.info", flavour);
      std::filesystem::create_directories(addons(folder));
    }
  }
  // Unsetting rather than restoring means a value the environment had before the test is gone
  // afterwards too.
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

  std::filesystem::path addons(std::string_view game_folder) const {
    return games_ / game_folder / "Interface" / "AddOns";
  }

  // Writes the plain <folder>.toc, with no flavour suffix, carrying only Title and Version
  // headers.
  void toc(std::string_view game_folder, std::string_view addon_folder,
           std::string_view version) const {
    testing::write_text(addons(game_folder) / addon_folder / fmt::format("{}.toc", addon_folder),
                        fmt::format("## Title: {}\n## Version: {}\n", addon_folder, version));
  }

  // Naming the retail AddOns folder makes retail the primary game; switches maps game codes to on
  // or off, e.g. {{"wowt", true}} adds the PTR and {{"wow", false}} turns retail off.
  AppConfig config_for_retail(std::unordered_map<std::string, bool> switches = {}) const {
    AppConfig config;
    config.addons_path = addons("_retail_").string();
    config.games = std::move(switches);
    return config;
  }
  // A fatal assertion inside a helper returns only from the helper, so a failed write does not
  // stop the calling test by itself.
  void save(const AppConfig& config) const { ASSERT_TRUE(write_config(config_path(), config)); }

  // A "netlify" entry whose version file is /v/<id>.json; `latest` nothing leaves it unserved.
  void add_addon(const std::string& id, std::optional<std::string> latest,
                 std::string forever = "[]") {
    // Each entry's toc_folder is "<id>_Folder", standalone is true only for the id "standalone",
    // and forever is a JSON array of folder names; the doubled braces are literal braces for fmt.
    entries_.push_back(fmt::format(
        R"({{"id":"{0}","name":"Addon {0}","author":"Someone","source":"netlify","version_url":"{1}",)"
        R"("toc_folder":"{0}_Folder","standalone":{2},"forever":{3}}})",
        id, services_.url(fmt::format("/v/{}.json", id)), id == "standalone" ? "true" : "false",
        forever));
    // Without an answer the version path is unserved, which the version tests expect to surface as
    // an "Invalid version data" error in patch_notes.
    if (latest) {
      services_.answer(
          fmt::format("/v/{}.json", id),
          {.body = fmt::format(R"({{"version":"{0}","download_url":"https://example.org/{1}.zip",)"
                               R"("patch_notes":"notes {1}"}})",
                               *latest, id)});
    }
  }

  // The catalogue is installed only here, so every add_addon call must come before check();
  // entries keep insertion order, which becomes catalogue order.
  std::expected<CheckResult, std::string> check() {
    services_.catalogue(fmt::format("[{}]", fmt::join(entries_, ",")));
    return check_all_addons(services_.endpoints());
  }

  // home_ holds the settings, games_ is the installation root, and entries_ collects catalogue
  // objects as JSON text.
  testing::TempDir home_;
  testing::TempDir games_;
  testing::FakeServices services_;
  std::vector<std::string> entries_;
};

// One row of the version rules: the state before the check, then the expected current_version,
// update flag and settings value afterwards.
struct VersionCase {
  const char* name;
  std::optional<std::string> recorded;  // in the settings before the check
  std::optional<std::string> retail_toc;
  std::optional<std::string> ptr_toc;
  std::optional<std::string> latest;  // nothing: the lookup fails
  std::optional<std::string> current;
  bool update_available;
  std::optional<std::string> recorded_after;
};

class UpdateCheckVersionTest : public UpdateCheckTest,
                               public ::testing::WithParamInterface<VersionCase> {};

TEST_P(UpdateCheckVersionTest, ComparesEveryEnabledGameWithTheNewestVersion) {
  const VersionCase& c = GetParam();
  // Retail stays primary and the PTR is switched on, so two games are compared.
  AppConfig config = config_for_retail({{"wowt", true}});
  if (c.recorded) config.installed_versions["a"] = *c.recorded;
  save(config);
  if (c.retail_toc) toc("_retail_", "a_Folder", *c.retail_toc);
  if (c.ptr_toc) toc("_ptr_", "a_Folder", *c.ptr_toc);
  add_addon("a", c.latest);

  auto result = check();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->statuses.size(), 1u);
  const AddonStatus& status = result->statuses[0];
  EXPECT_EQ(status.current_version, c.current);
  EXPECT_EQ(status.update_available, c.update_available);
  if (c.latest) {
    EXPECT_EQ(status.latest_version, *c.latest);
    EXPECT_EQ(status.download_url, "https://example.org/a.zip");
    EXPECT_EQ(status.patch_notes, "notes a");
  } else {
    EXPECT_EQ(status.latest_version, "");
    EXPECT_EQ(status.download_url, "");
    EXPECT_EQ(status.patch_notes,
              "Error: Invalid version data for Addon a: error decoding response body");
  }
  const AppConfig after = read_config();
  // The check must leave the game switches as they were saved.
  EXPECT_EQ(after.games, config.games);
  // A missing entry becomes nullopt so both outcomes compare against recorded_after.
  auto recorded = after.installed_versions.find("a");
  EXPECT_EQ(
      recorded == after.installed_versions.end() ? std::nullopt : std::optional(recorded->second),
      c.recorded_after);
}

// Traces: in primary_older_than_second nothing is recorded, retail has 1.3 and the PTR 1.4, so
// current is 1.3, an update is available and 1.3 is recorded. In
// settings_first_for_the_primary_game the recorded 1.4 outranks retail's 1.3 .toc. In
// second_game_lacks_the_addon the PTR has nothing, giving no current version and an update. In
// failed_lookup_names_first_version_found only the PTR has 1.1, so current is 1.1, no update is
// claimed, and nothing is recorded.
INSTANTIATE_TEST_SUITE_P(
    Rules, UpdateCheckVersionTest,
    ::testing::Values(VersionCase{"settings_first_for_the_primary_game", "1.4", "1.3", "1.4", "1.4",
                                  "1.4", false, "1.4"},
                      VersionCase{"toc_of_primary_game_recorded", std::nullopt, "1.4", "1.4", "1.4",
                                  "1.4", false, "1.4"},
                      VersionCase{"second_game_lacks_the_addon", "1.4", std::nullopt, std::nullopt,
                                  "1.4", std::nullopt, true, "1.4"},
                      VersionCase{"primary_older_than_second", std::nullopt, "1.3", "1.4", "1.4",
                                  "1.3", true, "1.3"},
                      VersionCase{"first_game_in_the_list_named", std::nullopt, "1.2", "1.3", "1.4",
                                  "1.2", true, "1.2"},
                      VersionCase{"versions_compared_as_exact_text", std::nullopt, "1.2", "1.2",
                                  "1.2.0", "1.2", true, "1.2"},
                      VersionCase{"letter_v_counts", "1.2", std::nullopt, "1.2", "v1.2", "1.2",
                                  true, "1.2"},
                      VersionCase{"not_installed_anywhere", std::nullopt, std::nullopt,
                                  std::nullopt, "1.0", std::nullopt, true, std::nullopt},
                      VersionCase{"failed_lookup_names_first_version_found", std::nullopt,
                                  std::nullopt, "1.1", std::nullopt, "1.1", false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Add-on folders as add-ons ship them, below the AddOns folder of the game that reads them; the
// version of the newest release is 2.0.
struct ShippedFolder {
  const char* name;
  // Paths relative to the AddOns folder, mapped to file contents.
  std::map<std::string, std::string> files;
  std::optional<std::string> retail;   // what a Retail client loads
  std::optional<std::string> forever;  // what a WoW: Forever client loads
};

// gtest prints a parameter with this overload in failure messages instead of dumping its bytes.
void PrintTo(const ShippedFolder& folder, std::ostream* out) {
  *out << folder.name;
}

std::string toc_text(std::string_view version) {
  return fmt::format("## Interface: 110002\n## Title: A\n## Version: {}\n", version);
}

// Whose version comes from the add-on's files: the primary game while the settings record
// nothing, and every other enabled game.
enum class Reader { primary_game, second_retail_game, forever_game };

// Indexed by the enum's value, so the array order must match the declaration order of Reader.
void PrintTo(Reader reader, std::ostream* out) {
  constexpr std::array<const char*, 3> readers = {"primary_game", "second_retail_game",
                                                  "forever_game"};
  *out << readers[static_cast<std::size_t>(reader)];
}

// Produces names such as "mainline_only_in_forever_game"; gtest accepts only letters, digits and
// underscores, which the names and PrintTo supply.
std::string folder_and_reader_name(
    const ::testing::TestParamInfo<std::tuple<ShippedFolder, Reader>>& info) {
  return std::string(std::get<0>(info.param).name) + "_in_" +
         ::testing::PrintToString(std::get<1>(info.param));
}

class UpdateCheckTocFileTest
    : public UpdateCheckTest,
      public ::testing::WithParamInterface<std::tuple<ShippedFolder, Reader>> {};

TEST_P(UpdateCheckTocFileTest, ReadsTheFileTheGameLoads) {
  const auto& [folder, reader] = GetParam();
  AppConfig config;
  std::string game_folder;
  std::optional<std::string> found;
  std::optional<std::string> recorded_after;
  switch (reader) {
    // Nothing is recorded, so the retail .toc version is both reported and recorded.
    case Reader::primary_game:
      config = config_for_retail();
      game_folder = "_retail_";
      found = folder.retail;
      recorded_after = folder.retail;
      break;
    case Reader::second_retail_game:
      // Settings record 2.0 for the primary game and the files go only under _ptr_, so the PTR's
      // reading decides the result while the record stays 2.0.
      config = config_for_retail({{"wowt", true}});
      config.installed_versions["a"] = "2.0";
      game_folder = "_ptr_";
      found = folder.retail;
      recorded_after = "2.0";
      break;
    case Reader::forever_game:
      // Retail is off and the entry's forever list names a_Folder; Forever readings are never
      // recorded because this is not the primary game.
      config = config_for_retail({{"wow", false}});
      game_folder = "_classic_era_";
      found = folder.forever;
      break;
  }
  save(config);
  for (const auto& [path, content] : folder.files)
    testing::write_text(addons(game_folder) / path, content);
  // Only the Forever case lists a forever folder; the other readers use toc_folder.
  add_addon("a", "2.0", reader == Reader::forever_game ? R"(["a_Folder"])" : "[]");

  auto result = check();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->statuses.size(), 1u);
  EXPECT_EQ(result->statuses[0].current_version, found);
  // An empty optional differs from "2.0", so finding no version means an update is available.
  EXPECT_EQ(result->statuses[0].update_available, found != "2.0");
  const AppConfig after = read_config();
  auto recorded = after.installed_versions.find("a");
  EXPECT_EQ(
      recorded == after.installed_versions.end() ? std::nullopt : std::optional(recorded->second),
      recorded_after);
}

// Traces: with mainline_and_plain_disagree, retail clients read the _Mainline file (2.0) and
// Forever the plain one (1.0). With mainline_without_a_version, retail finds nothing even though
// the plain file says 2.0. With classic_flavors_only, no reader finds a version. With
// letter_case_on_disk, names match in any case. Combine crosses the six folders with the three
// readers, giving eighteen tests.
INSTANTIATE_TEST_SUITE_P(
    Folders, UpdateCheckTocFileTest,
    ::testing::Combine(
        ::testing::Values(ShippedFolder{"mainline_only",
                                        {{"a_Folder/a_Folder_Mainline.toc", toc_text("2.0")}},
                                        "2.0",
                                        std::nullopt},
                          ShippedFolder{"mainline_and_plain_disagree",
                                        {{"a_Folder/a_Folder_Mainline.toc", toc_text("2.0")},
                                         {"a_Folder/a_Folder.toc", toc_text("1.0")}},
                                        "2.0",
                                        "1.0"},
                          ShippedFolder{"hyphen_mainline_only",
                                        {{"a_Folder/a_Folder-Mainline.toc", toc_text("2.0")}},
                                        "2.0",
                                        std::nullopt},
                          ShippedFolder{"classic_flavors_only",
                                        {{"a_Folder/a_Folder_Vanilla.toc", toc_text("2.0")},
                                         {"a_Folder/a_Folder_Wrath.toc", toc_text("2.0")},
                                         {"a_Folder/a_Folder-Classic.toc", toc_text("2.0")}},
                                        std::nullopt,
                                        std::nullopt},
                          ShippedFolder{"mainline_without_a_version",
                                        {{"a_Folder/a_Folder_Mainline.toc", "## Title: A\n"},
                                         {"a_Folder/a_Folder.toc", toc_text("2.0")}},
                                        std::nullopt,
                                        "2.0"},
                          ShippedFolder{"letter_case_on_disk",
                                        {{"A_FOLDER/a_folder_mainline.TOC", toc_text("2.0")},
                                         {"A_FOLDER/A_Folder.toc", toc_text("1.0")}},
                                        "2.0",
                                        "1.0"}),
        ::testing::Values(Reader::primary_game, Reader::second_retail_game, Reader::forever_game)),
    folder_and_reader_name);

// With no settings saved, no folder is named: the served add-on reports its latest 2.0 as current
// and needs no update, the unserved one reports none and an error, and no settings file is
// created.
TEST_F(UpdateCheckTest, WithoutAFolderEveryAddonIsExaminedWithoutTargets) {
  add_addon("a", "2.0");
  add_addon("broken", std::nullopt);
  auto result = check();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->statuses.size(), 2u);
  EXPECT_EQ(result->statuses[0].current_version, "2.0");
  EXPECT_FALSE(result->statuses[0].update_available);
  EXPECT_EQ(result->statuses[1].current_version, std::nullopt);
  EXPECT_TRUE(result->statuses[1].patch_notes.starts_with("Error: "));
  EXPECT_FALSE(std::filesystem::exists(config_path()));
}

TEST_F(UpdateCheckTest, ForeverGamesReadTheFirstForeverFolderAndSkipAddonsNotMadeForThem) {
  save(config_for_retail({{"wow", false}}));  // only the WoW: Forever game stays on
  // The "wrong file" in a_Folder must be ignored, because a Forever game reads the first name in
  // the forever list instead of toc_folder; a_Extra is never consulted.
  toc("_classic_era_", "a_Classic", "1.0-classic");
  toc("_classic_era_", "a_Folder", "wrong file");
  add_addon("a", "1.0-classic", R"(["a_Classic","a_Extra"])");
  // An empty forever list gives retail_only no status and no version request, yet it stays in the
  // catalogue.
  add_addon("retail_only", "3.0");

  auto result = check();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->statuses.size(), 1u);
  EXPECT_EQ(result->statuses[0].id, "a");
  EXPECT_EQ(result->statuses[0].current_version, "1.0-classic");
  EXPECT_FALSE(result->statuses[0].update_available);
  ASSERT_EQ(result->catalogue.size(), 2u);
  EXPECT_EQ(result->catalogue[1].id, "retail_only");
  EXPECT_TRUE(read_config().installed_versions.empty());  // not the primary game
  auto seen = services_.seen();
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                          [](const auto& s) { return s.path == "/v/retail_only.json"; }),
            0);
}

TEST_F(UpdateCheckTest, CatalogueFailureIsTheChecksFailureAndWritesNothing) {
  save(config_for_retail());
  toc("_retail_", "a_Folder", "1.0");
  const std::string before = testing::read_text(config_path());
  // An HTML body with status 503 stands for a catalogue that is down.
  services_.catalogue("<html>down</html>", 503);

  // Called directly because check() would replace this catalogue with the entries_ one.
  auto result = check_all_addons(services_.endpoints());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Invalid addon list: error decoding response body");
  // The settings file must stay byte for byte as it was before.
  EXPECT_EQ(testing::read_text(config_path()), before);
}

TEST_F(UpdateCheckTest, RecordingKeepsWhatOthersWroteMeanwhile) {
  save(config_for_retail());
  toc("_retail_", "a_Folder", "1.4");
  toc("_retail_", "b_Folder", "2.0");
  add_addon("a", "1.4");
  add_addon("b", "2.0");
  // An install finishing while the check runs.
  services_.on_request([](const std::string& path) {
    if (path != "/v/b.json") return;
    (void)update_config([](AppConfig& config) {
      config.installed_versions["a"] = "1.5";
      config.installed_versions["other"] = "9";
      config.auto_data = true;
      return true;
    });
  });

  ASSERT_TRUE(check());
  const AppConfig after = read_config();
  // The check read 1.4 for a, yet the 1.5 written meanwhile survives, and other and auto_data are
  // kept, while b's 2.0 is added.
  EXPECT_THAT(after.installed_versions,
              UnorderedElementsAre(Pair("a", "1.5"), Pair("b", "2.0"), Pair("other", "9")));
  EXPECT_TRUE(after.auto_data);
}

// The user names an AddOns folder while a version lookup runs: what the check read from the
// first folder's files is recorded only when the settings still name that folder.
TEST_F(UpdateCheckTest, RecordsTocVersionsOnlyForTheFolderItRead) {
  toc("_retail_", "a_Folder", "1.4");
  toc("_retail_", "b_Folder", "2.0");
  add_addon("a", "1.4");
  add_addon("b", "2.1");
  const std::string first = addons("_retail_").string();
  struct Row {
    const char* label;
    std::string named;
    std::map<std::string, std::string> recorded;
  };
  // A different folder blocks all recording; the same folder with a trailing slash still counts as
  // the one that was read.
  const std::vector<Row> rows = {
      {"another folder", addons("_ptr_").string(), {}},
      {"the same folder with a trailing slash", first + "/", {{"a", "1.4"}, {"b", "2.0"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Resets the settings so each row starts from the first folder.
    save(config_for_retail());
    std::string confirmed = "<not run>";
    services_.on_request([&](const std::string& path) {
      if (path != "/v/a.json") return;
      // Names a new folder while a's lookup is in flight, i.e. after the check has read the first
      // folder.
      auto done = confirm_path(row.named);
      confirmed = done ? "<success>" : done.error();
    });

    auto result = check();

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(confirmed, "<success>");
    // The result reports the folder read at the start, not the one named since.
    EXPECT_EQ(result->addons_path, first);
    // The answer is the first folder's, whatever the settings say now.
    ASSERT_EQ(result->statuses.size(), 2u);
    EXPECT_EQ(result->statuses[0].current_version, "1.4");
    EXPECT_EQ(result->statuses[1].current_version, "2.0");
    // b's latest is 2.1 while its .toc says 2.0.
    EXPECT_TRUE(result->statuses[1].update_available);
    const AppConfig after = read_config();
    EXPECT_EQ(after.addons_path, row.named);
    const std::map<std::string, std::string> recorded(after.installed_versions.begin(),
                                                      after.installed_versions.end());
    EXPECT_EQ(recorded, row.recorded);
  }
}

TEST_F(UpdateCheckTest, LookupsRunOneAfterAnotherInCatalogueOrder) {
  save(config_for_retail());
  // Added out of alphabetical order, so the expected request order shows catalogue order and not a
  // sorted one.
  for (const char* id : {"c", "a", "b", "standalone"}) add_addon(id, "1.0");
  std::atomic<int> in_flight = 0;
  std::atomic<int> most_in_flight = 0;
  services_.on_request([&](const std::string&) {
    most_in_flight = std::max(most_in_flight.load(), ++in_flight);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // widens any overlap
    --in_flight;
  });

  auto result = check();
  ASSERT_TRUE(result) << result.error();
  std::vector<std::string> paths;
  for (const auto& seen : services_.seen()) paths.push_back(seen.path);
  // The catalogue is fetched first, then one version file per entry.
  EXPECT_THAT(paths, ElementsAre("/addons.json", "/v/c.json", "/v/a.json", "/v/b.json",
                                 "/v/standalone.json"));
  // A peak of one means no two requests overlapped.
  EXPECT_EQ(most_in_flight, 1);
  ASSERT_EQ(result->statuses.size(), 4u);
  EXPECT_TRUE(result->statuses[3].standalone);
  EXPECT_EQ(result->statuses[3].author, "Someone");
  EXPECT_EQ(result->statuses[3].name, "Addon standalone");
}

// An empty current_version serialises as null, and the newline and quotes in patch_notes are
// escaped.
TEST(AddonStatusJson, KeysInDeclarationOrderAbsentAsNull) {
  AddonStatus status;
  status.id = "a";
  status.name = "A";
  status.author = "Me";
  status.latest_version = "1.0";
  status.download_url = "https://example.org/a.zip";
  status.patch_notes = "line\n\"quoted\"";
  status.update_available = true;
  EXPECT_EQ(
      nlohmann::ordered_json(status).dump(),
      R"({"id":"a","name":"A","author":"Me","current_version":null,"latest_version":"1.0",)"
      R"("download_url":"https://example.org/a.zip","patch_notes":"line\n\"quoted\"","update_available":true,)"
      R"("standalone":false})");
  status.current_version = "0.9";
  // Converting a vector serialises each status the same way, with a set version as a plain string.
  EXPECT_EQ(nlohmann::ordered_json(std::vector{status})[0]["current_version"], "0.9");
}

}  // namespace
}  // namespace corvane
