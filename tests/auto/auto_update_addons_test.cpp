// The automatic add-on pass over local HTTPS services and real archives: what it selects and
// installs, what it records, and what the tray and the page are told.
#include "auto/auto_update_addons.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

#include "auto/auto_cycle.hpp"
#include "auto_fixture.hpp"
#include "commands/game_commands.hpp"
#include "settings/config_file.hpp"
#include "support/https_server.hpp"
#include "support/stalling_answers.hpp"

namespace corvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Builds a catalogue entry whose latest version is always 2.0; the defaults describe an add-on
// with a usable update, so each call changes only the fields one selection case depends on.
AddonStatus status(std::string id, std::optional<std::string> current, bool update = true,
                   std::string url = "https://127.0.0.1/x.zip", std::string notes = "notes") {
  return AddonStatus{.id = std::move(id),
                     .name = "",
                     .author = "",
                     .current_version = std::move(current),
                     .latest_version = "2.0",
                     .download_url = std::move(url),
                     .patch_notes = std::move(notes),
                     .update_available = update,
                     .standalone = false};
}

TEST(SelectForAutoUpdate, TakesTheDataAddOnAndInstalledAddOnsWithAUsableUpdate) {
  // A nullopt current version means the add-on is not installed, and notes that begin with
  // "Error:" mark a query that failed. Entry f shows that "Error" without the colon does not
  // count, so f stays selectable.
  const std::vector<AddonStatus> statuses = {
      status("a", "1.0"),
      status("cvdata", std::nullopt),
      status("b", std::nullopt),                       // not installed
      status("c", "1.0", false),                       // up to date
      status("d", "1.0", true, ""),                    // no download
      status("e", "1.0", true, "u", "Error: failed"),  // its query failed
      status("f", "1.0", true, "u", "Error without colon"),
      status("CVDATA", "1.0"),  // not the data add-on: the id is compared exactly
  };
  // One combination of the data and add-on switches, with the ids expected in the order they
  // appear in the statuses.
  struct Row {
    bool data, addons;
    std::vector<std::string> ids;
  };
  // The data add-on is taken even though it is not installed. The other add-ons need an installed
  // version, an update, a download URL and notes without "Error:". With both switches on, the two
  // sets merge in list order.
  const Row rows[] = {{true, true, {"a", "cvdata", "f", "CVDATA"}},
                      {true, false, {"cvdata"}},
                      {false, true, {"a", "f", "CVDATA"}},
                      {false, false, {}}};
  for (const Row& row : rows) {
    AppConfig record;
    record.auto_data = row.data;
    record.auto_addons = row.addons;
    std::vector<std::string> ids;
    // The selection returns pointers into the statuses, so the vector must outlive the loop body.
    for (const AddonStatus* selected : select_for_auto_update(statuses, record))
      ids.push_back(selected->id);
    // The two switches are printed as 1 or 0, which names the failing row.
    EXPECT_EQ(ids, row.ids) << row.data << row.addons;
  }
}

// Only myaddon is recorded as installed, at 1.0, while the catalogue offers 1.1. The switches turn
// on the data add-on and the other add-ons but leave self-update off.
class AutoUpdateAddons : public AutoTest {
 protected:
  AutoUpdateAddons() {
    add_addon("cvdata", "Corvane Data", "2.0");  // not installed
    add_addon("myaddon", "My Addon", "1.1");
    add_addon("other", "Other Addon", "3.0");  // not installed
    AppConfig config = switched(true, true, false);
    config.installed_versions = {{"myaddon", "1.0"}};
    // A record from time 5 lets each test tell whether the pass replaced the last update or kept
    // it.
    config.auto_last_update = AutoUpdate{.at = 5, .items = {"Earlier 0.1"}};
    save(config);
  }

  // Reads the installed Lua file from the Retail AddOns folder. The result matches lua_of(id,
  // version) only when that version was unpacked.
  std::optional<std::string> installed(const std::string& id) const {
    const auto file = retail_addons() / id / (id + ".lua");
    if (!std::filesystem::exists(file)) return std::nullopt;
    return read_text(file);
  }

  // Turns the result into a string, so a failed expectation prints the error text.
  std::string outcome(const std::expected<AddonPassEnd, std::string>& result) const {
    if (!result) return "error: " + result.error();
    return *result == AddonPassEnd::completed ? "completed" : "interrupted";
  }
};

TEST_F(AutoUpdateAddons, InstallsTheDataAddOnAndInstalledAddOnsAndTellsTrayAndPage) {
  EXPECT_EQ(outcome(auto_update_addons(app_, clock_)), "completed");

  EXPECT_EQ(installed("cvdata"), lua_of("cvdata", "2.0"));
  EXPECT_EQ(installed("myaddon"), lua_of("myaddon", "1.1"));
  EXPECT_EQ(installed("other"), std::nullopt);
  // Two archives are fetched, for cvdata and myaddon. The add-on named other is skipped because it
  // is not installed.
  EXPECT_EQ(requests_to("/archives/"), 2u);

  const AppConfig after = read_config();
  EXPECT_EQ(after.installed_versions,
            (std::unordered_map<std::string, std::string>{{"cvdata", "2.0"}, {"myaddon", "1.1"}}));
  // Each item is the add-on's name and version, in install order, stamped with the clock's current
  // time.
  EXPECT_EQ(after.auto_last_update,
            (AutoUpdate{.at = clock_.now(), .items = {"Corvane Data 2.0", "My Addon 1.1"}}));
  EXPECT_EQ(after.auto_last_check, clock_.now());
  EXPECT_THAT(tray_.calls(),
              ElementsAre("show Corvane Updater\nLast updated: Corvane Data 2.0, My Addon 1.1"));
  EXPECT_THAT(shell_.events(),
              ElementsAre(Pair("auto-updated", R"(["Corvane Data 2.0","My Addon 1.1"])")));
  // The game test ran before each install.
  EXPECT_EQ(fake_processes_.snapshots, 2);
}

// With the data switch off and myaddon already at 1.1, nothing is selected.
TEST_F(AutoUpdateAddons, NothingToInstallStillRecordsTheCheckAndRefreshesTheTray) {
  AppConfig config = read_config();
  config.auto_data = false;
  config.installed_versions = {{"myaddon", "1.1"}};
  save(config);

  EXPECT_EQ(outcome(auto_update_addons(app_, clock_)), "completed");
  const AppConfig after = read_config();
  EXPECT_EQ(after.auto_last_update, (AutoUpdate{.at = 5, .items = {"Earlier 0.1"}}));
  EXPECT_EQ(after.auto_last_check, clock_.now());
  // The tray is still refreshed, but it shows the earlier record. The page gets no event because
  // nothing was installed.
  EXPECT_THAT(tray_.calls(), ElementsAre("show Corvane Updater\nLast updated: Earlier 0.1"));
  EXPECT_TRUE(shell_.events().empty());
  EXPECT_EQ(requests_to("/archives/"), 0u);
}

TEST_F(AutoUpdateAddons, AFailedInstallLeavesTheOthersAndTheLastCheckAndBacksOff) {
  // Its newest version names an archive that is not there.
  services_.answer(
      "/versions/myaddon.json",
      {.body = fmt::format(R"({{"version":"1.2","download_url":"{}","patch_notes":""}})",
                           services_.url("/archives/missing.zip"))});
  AppConfig config = read_config();
  // A check a day old makes the cycle's pass due, so the cycle reaches the installs.
  config.auto_last_check = clock_.now() - 86400;
  save(config);

  auto_cycle(app_, clock_, false);
  // A failed install sets a back-off of 1800 seconds from the current time.
  EXPECT_EQ(app_.auto_state.not_before.load(), clock_.now() + 1800);
  const AppConfig after = read_config();
  EXPECT_EQ(after.auto_last_update,
            (AutoUpdate{.at = clock_.now(), .items = {"Corvane Data 2.0"}}));
  // The last check does not move, so the failed add-on is tried again once the back-off ends. The
  // data add-on's install before it is still recorded.
  EXPECT_EQ(after.auto_last_check, clock_.now() - 86400);
  EXPECT_EQ(installed("myaddon"), std::nullopt);
  EXPECT_THAT(shell_.events(), ElementsAre(Pair("auto-updated", R"(["Corvane Data 2.0"])")));
  // Run directly, the pass reports the download's failure as its error text.
  EXPECT_EQ(outcome(auto_update_addons(app_, clock_)), "error: Download failed: 404 Not Found");
}

// The data add-on's host sends the head of its archive and then nothing: the pass leaves it within
// the limits, installs the other add-on and backs off as after any failed install; the pass that
// comes once the back-off is over installs it.
TEST_F(AutoUpdateAddons, AStalledDownloadIsLeftAndThePassGoesOn) {
  // Short limits let the stall be abandoned within short_stall_limit rather than the normal
  // limits.
  use_short_time_limits();
  HttpsServer stalling_host;
  Stalls stalls;
  stalling_host.routes().Get("/cvdata.zip", stalls.head_then_nothing(100'000));
  // Builds a version answer for 2.0 that points at the given archive URL.
  const auto version_file = [](const std::string& url) {
    return Answer{
        .body = fmt::format(R"({{"version":"2.0","download_url":"{}","patch_notes":""}})", url)};
  };
  services_.answer("/versions/cvdata.json", version_file(stalling_host.url("/cvdata.zip")));
  AppConfig config = read_config();
  config.auto_last_check = clock_.now() - 86400;
  save(config);
  // The fake clock does not move during the cycle, so this time stamps the whole first pass.
  const std::int64_t first_pass = clock_.now();

  const auto start = std::chrono::steady_clock::now();
  auto_cycle(app_, clock_, false);
  // Measured on the real steady clock, because the stall costs real time, unlike the fake clock.
  EXPECT_LT(std::chrono::steady_clock::now() - start, short_stall_limit + a_few_seconds);
  EXPECT_EQ(app_.auto_state.not_before.load(), first_pass + 1800);
  EXPECT_EQ(installed("cvdata"), std::nullopt);
  EXPECT_EQ(installed("myaddon"), lua_of("myaddon", "1.1"));
  AppConfig after = read_config();
  EXPECT_EQ(after.auto_last_update, (AutoUpdate{.at = first_pass, .items = {"My Addon 1.1"}}));
  // As at 238, the stalled add-on keeps the day-old check. The next due pass therefore retries it.
  EXPECT_EQ(after.auto_last_check, first_pass - 86400);
  EXPECT_THAT(shell_.events(), ElementsAre(Pair("auto-updated", R"(["My Addon 1.1"])")));

  // Points cvdata back at a real archive, so the retry can succeed.
  services_.answer("/versions/cvdata.json",
                   version_file(services_.url("/archives/cvdata-2.0.zip")));
  // Setting the clock to exactly first_pass + 1800 shows that the back-off is over at its own end
  // time.
  clock_.set(first_pass + 1800);
  auto_cycle(app_, clock_, false);
  EXPECT_EQ(installed("cvdata"), lua_of("cvdata", "2.0"));
  after = read_config();
  EXPECT_EQ(after.auto_last_update,
            (AutoUpdate{.at = first_pass + 1800, .items = {"Corvane Data 2.0"}}));
  // With every selected install done, the check is finally recorded at the retry's time.
  EXPECT_EQ(after.auto_last_check, first_pass + 1800);
}

TEST_F(AutoUpdateAddons, AGameStartedBetweenInstallsStopsThePassWithoutBackOff) {
  // Snapshot 3 is the test before the second install, so the game appears between the installs.
  fake_processes_.on_snapshot = [this](int snapshot) {
    // The cycle's own game test and the test before the first install find nothing.
    if (snapshot == 3)
      fake_processes_.processes = {{"Wow.exe", install_root() / "_retail_/Wow.exe"}};
  };
  // A third selected add-on shows that the pass stops at the first game test that finds a client
  // and does not merely skip one install.
  add_addon("second", "Second", "1.0");
  AppConfig config = read_config();
  config.installed_versions["second"] = "0.9";
  config.auto_last_check = clock_.now() - 86400;
  save(config);

  auto_cycle(app_, clock_, false);
  // No test runs after the third snapshot, so the pass stopped there.
  EXPECT_EQ(fake_processes_.snapshots, 3);
  // A started game is not a failure, so no back-off is set.
  EXPECT_EQ(app_.auto_state.not_before.load(), 0);
  const AppConfig after = read_config();
  EXPECT_EQ(after.auto_last_update,
            (AutoUpdate{.at = clock_.now(), .items = {"Corvane Data 2.0"}}));
  EXPECT_EQ(after.auto_last_check, clock_.now() - 86400);
  EXPECT_EQ(installed("myaddon"), std::nullopt);
  // Only cvdata's archive was fetched, because the stop came before myaddon's download.
  EXPECT_EQ(requests_to("/archives/"), 1u);
  EXPECT_THAT(shell_.events(), ElementsAre(Pair("auto-updated", R"(["Corvane Data 2.0"])")));
}

TEST_F(AutoUpdateAddons, AFailedCheckWritesNothingAndTellsNoOne) {
  // An empty JSON object answered with 200 makes the check fail.
  services_.catalogue("{}", 200);
  const std::string before = read_text(home_ / "com.corvane.updater/config.json");
  auto result = auto_update_addons(app_, clock_);
  ASSERT_FALSE(result);
  // The settings file is compared byte for byte, so any write would show, even one that does not
  // change a field. Unlike at 218, the tray is not refreshed either.
  EXPECT_EQ(read_text(home_ / "com.corvane.updater/config.json"), before);
  EXPECT_TRUE(tray_.calls().empty());
  EXPECT_TRUE(shell_.events().empty());
}

TEST_F(AutoUpdateAddons, ASettingsChangeMadeDuringThePassSurvivesItsSave) {
  // The change is saved while myaddon's archive downloads, which is after the pass read its
  // settings and before it saves them.
  services_.on_request([](const std::string& path) {
    if (path.starts_with("/archives/myaddon")) {
      (void)update_config([](AppConfig& record) {
        record.auto_self = true;
        record.games["wowt"] = true;
        return true;
      });
    }
  });
  EXPECT_EQ(outcome(auto_update_addons(app_, clock_)), "completed");
  const AppConfig after = read_config();
  // The pass's save keeps fields it did not write, so it cannot have written back a copy read
  // before the download.
  EXPECT_TRUE(after.auto_self);
  EXPECT_EQ(after.games, (std::unordered_map<std::string, bool>{{"wowt", true}}));
  EXPECT_EQ(after.auto_last_check, clock_.now());
}

TEST_F(AutoUpdateAddons, WaitsForAnInstallThatHoldsTheLock) {
  // Stands in for an install started from the page. Resetting the optional releases the lock at a
  // chosen moment.
  std::optional<InstallLock::Guard> page_install(app_.install_lock.acquire());
  std::thread pass([this] { (void)auto_update_addons(app_, clock_); });
  // The pass has checked and queued behind the page's install; nothing is installed meanwhile.
  while (app_.install_lock.queued() < 2) std::this_thread::yield();
  EXPECT_EQ(requests_to("/archives/"), 0u);
  page_install.reset();
  pass.join();
  // After the release, the pass goes on and fetches both archives.
  EXPECT_EQ(requests_to("/archives/"), 2u);
}

// Add-ons installed by hand in both Retail games, with only the flavor .toc files that the client
// loads (as many add-ons ship now), and nothing recorded in the settings.
class FlavorTocFiles : public AutoUpdateAddons {
 protected:
  // Clearing the recorded versions leaves only the .toc files to tell what is installed. Switching
  // on wowt adds the PTR game to the folders being checked.
  FlavorTocFiles() {
    AppConfig config = read_config();
    config.installed_versions.clear();
    config.games["wowt"] = true;
    save(config);
  }

  // Writes the same Title and Version headers into the add-on's folder in both Retail and PTR.
  void installed_by_hand(const std::string& id, const std::string& file,
                         const std::string& version) const {
    for (const auto& addons : {retail_addons(), ptr_addons()})
      write_text(addons / id / file, "## Title: " + id + "\n## Version: " + version + "\n");
  }
};

TEST_F(FlavorTocFiles, AddOnsAtTheNewestVersionInBothGamesAreLeftAlone) {
  installed_by_hand("cvdata", "cvdata_Mainline.toc", "2.0");
  // The underscore and hyphen spellings of the flavor suffix are both read.
  installed_by_hand("myaddon", "myaddon-Mainline.toc", "1.1");

  EXPECT_EQ(outcome(auto_update_addons(app_, clock_)), "completed");
  EXPECT_EQ(requests_to("/archives/"), 0u);
  EXPECT_EQ(installed("cvdata"), std::nullopt);
  EXPECT_EQ(installed("myaddon"), std::nullopt);
  const AppConfig after = read_config();
  // The check records what the chosen game's files say.
  EXPECT_EQ(after.installed_versions,
            (std::unordered_map<std::string, std::string>{{"cvdata", "2.0"}, {"myaddon", "1.1"}}));
  // Nothing was installed, so the earlier record from time 5 stays.
  EXPECT_EQ(after.auto_last_update, (AutoUpdate{.at = 5, .items = {"Earlier 0.1"}}));
  EXPECT_EQ(after.auto_last_check, clock_.now());
  EXPECT_TRUE(shell_.events().empty());
}

TEST_F(FlavorTocFiles, AnOlderAddOnInstalledByHandIsUpdatedInBothGames) {
  installed_by_hand("cvdata", "cvdata_Mainline.toc", "2.0");
  installed_by_hand("myaddon", "myaddon_Mainline.toc", "1.0");

  EXPECT_EQ(outcome(auto_update_addons(app_, clock_)), "completed");
  // One download updates myaddon in both games, while cvdata at 2.0 is left as it is.
  EXPECT_EQ(requests_to("/archives/"), 1u);
  EXPECT_EQ(read_text(retail_addons() / "myaddon/myaddon.lua"), lua_of("myaddon", "1.1"));
  EXPECT_EQ(read_text(ptr_addons() / "myaddon/myaddon.lua"), lua_of("myaddon", "1.1"));
  const AppConfig after = read_config();
  EXPECT_EQ(after.installed_versions,
            (std::unordered_map<std::string, std::string>{{"cvdata", "2.0"}, {"myaddon", "1.1"}}));
  EXPECT_THAT(shell_.events(), ElementsAre(Pair("auto-updated", R"(["My Addon 1.1"])")));
}

// The program begins to end while the pass downloads its first add-on: that install is made
// whole and recorded with the pass's record of it before the program may end, and the next
// add-on is not installed.
TEST_F(AutoUpdateAddons, AnEndingProgramGetsTheRunningInstallAndItsRecordButNoOther) {
  // Holds the settings as the close callback found them, which is the state left when the program
  // may end.
  std::optional<AppConfig> at_end;
  int ends = 0;
  services_.on_request([&](const std::string& path) {
    if (path.starts_with("/archives/cvdata"))
      app_.install_lock.close([&] {
        ++ends;
        at_end = read_config();
      });
  });

  EXPECT_EQ(outcome(auto_update_addons(app_, clock_)), "interrupted");

  // The callback ran exactly once, even though the pass went on to the next add-on.
  EXPECT_EQ(ends, 1);
  ASSERT_TRUE(at_end);
  EXPECT_EQ(at_end->installed_versions,
            (std::unordered_map<std::string, std::string>{{"cvdata", "2.0"}, {"myaddon", "1.0"}}));
  EXPECT_EQ(at_end->auto_last_update,
            (AutoUpdate{.at = clock_.now(), .items = {"Corvane Data 2.0"}}));
  // myaddon still shows 1.0, so its install never began after the close.
  EXPECT_EQ(at_end->auto_last_check, std::nullopt) << "the pass did not get through its list";
  EXPECT_EQ(installed("cvdata"), lua_of("cvdata", "2.0"));
  EXPECT_EQ(installed("myaddon"), std::nullopt);
  EXPECT_EQ(requests_to("/archives/"), 1u);
}

// The user names an AddOns folder during the pass. What the check chose in the first folder is
// never installed into, or recorded for, another one: the pass stops before its next install as a
// started game stops it, and the next pass checks the new folder.
struct FolderChangeCase {
  const char* label;
  // A request path of the local services; the folder is named while that request is answered.
  std::string during;  // the request during which the folder is named
  bool same_folder;    // the first folder again, with a trailing slash
  // The expected last-update items, which also gives the number of archive requests.
  std::vector<std::string> items;
  // The expected installed versions after the pass.
  std::unordered_map<std::string, std::string> recorded;
  // Whether the pass gets through its list and records its check.
  bool completed;
};

// Lets GoogleTest print a case by its label instead of by its bytes.
void PrintTo(const FolderChangeCase& c, std::ostream* os) {
  *os << c.label;
}

class FolderNamedDuringThePass : public AutoUpdateAddons,
                                 public ::testing::WithParamInterface<FolderChangeCase> {};

TEST_P(FolderNamedDuringThePass, InstallsAndRecordsOnlyForTheFolderItChecked) {
  const FolderChangeCase& c = GetParam();
  // A day-old check shows whether an interrupted pass left it unmoved.
  const std::int64_t earlier_check = clock_.now() - 86400;
  AppConfig config = read_config();
  config.auto_last_check = earlier_check;
  save(config);
  // Another installation's Retail game, switched on as every Retail game is by default.
  const std::filesystem::path other =
      prefix() / "drive_c/Games/World of Warcraft/_retail_/Interface/AddOns";
  // The folder must exist for confirm_path to accept it.
  std::filesystem::create_directories(other);
  // With a trailing slash, the same folder must still count as the first one, so that pass
  // completes.
  const std::string named = c.same_folder ? retail_addons().string() + "/" : other.string();
  // Stays "<not run>" if the hook never fired on the chosen request.
  std::string confirmed = "<not run>";
  services_.on_request([&](const std::string& path) {
    if (path != c.during) return;
    // Called from the request hook, so the folder changes in the middle of the pass.
    auto done = confirm_path(named);
    confirmed = done ? "<success>" : done.error();
  });

  EXPECT_EQ(outcome(auto_update_addons(app_, clock_)), c.completed ? "completed" : "interrupted");

  EXPECT_EQ(confirmed, "<success>");
  EXPECT_EQ(requests_to("/archives/"), c.items.size());
  EXPECT_EQ(installed("cvdata").has_value(), !c.items.empty());
  EXPECT_EQ(installed("myaddon").has_value(), c.completed);
  // Nothing chosen for the first folder may land in the new one.
  EXPECT_FALSE(std::filesystem::exists(other / "cvdata"));
  EXPECT_FALSE(std::filesystem::exists(other / "myaddon"));
  const AppConfig after = read_config();
  // The folder is stored exactly as named, trailing slash included.
  EXPECT_EQ(after.addons_path, named);
  // When another folder is named, the map ends empty. Neither the first folder's myaddon 1.0 nor a
  // cvdata install made there is kept.
  EXPECT_EQ(after.installed_versions, c.recorded);
  EXPECT_EQ(after.auto_last_check, c.completed ? clock_.now() : earlier_check);
  // An empty item list means nothing was installed, so the earlier record stays and the page is
  // not told.
  if (c.items.empty()) {
    EXPECT_EQ(after.auto_last_update, (AutoUpdate{.at = 5, .items = {"Earlier 0.1"}}));
    EXPECT_TRUE(shell_.events().empty());
  } else {
    EXPECT_EQ(after.auto_last_update, (AutoUpdate{.at = clock_.now(), .items = c.items}));
    EXPECT_THAT(shell_.events(), ElementsAre(Pair("auto-updated", nlohmann::json(c.items).dump())));
  }
}

// Each case is named after its label. The first two change the folder, once during the check and
// once during the first download. The third names the same folder with a trailing slash and
// completes.
INSTANTIATE_TEST_SUITE_P(Cases, FolderNamedDuringThePass,
                         ::testing::Values(FolderChangeCase{"AnotherFolderDuringTheCheck",
                                                            "/versions/other.json",
                                                            false,
                                                            {},
                                                            {},
                                                            false},
                                           FolderChangeCase{"AnotherFolderDuringTheFirstDownload",
                                                            "/archives/cvdata-2.0.zip",
                                                            false,
                                                            {"Corvane Data 2.0"},
                                                            {},
                                                            false},
                                           FolderChangeCase{"SameFolderDuringTheCheck",
                                                            "/versions/other.json",
                                                            true,
                                                            {"Corvane Data 2.0", "My Addon 1.1"},
                                                            {{"cvdata", "2.0"}, {"myaddon", "1.1"}},
                                                            true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corvane::testing
