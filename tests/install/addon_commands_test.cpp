/*
 * Tests the add-on commands perform_update, check_for_updates and confirm_path against a local
 * catalogue server, whose JSON body tests can swap between calls, and archive routes set up
 * through serve_archive. The fixture builds an AppContext whose endpoints point at that catalogue
 * server and whose install_lock decides which install runs and which wait. Each test writes
 * settings to disk, runs a command, and checks the command's outcome text. It also checks
 * catalogue fetches and downloads, the lock's queue, and the config read back from disk. The cases
 * cover the order in which perform_update fails, which catalogue entry picks the target folders,
 * how concurrent installs queue, and what closing the lock does to waiting installs.
 */
#include "commands/addon_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/game_commands.hpp"
#include "engine/addon_catalogue.hpp"
#include "install_fixture.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/recording_tray.hpp"
#include "settings/config_file.hpp"
#include "support/stalling_answers.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// id stands in for name, repo suffix, zip base name and toc folder alike; `forever` is pasted raw
// into the JSON array, so callers pass quoted names such as R"("MyAddon")" or "" for an empty
// list.
std::string catalogue_entry(std::string_view id, std::string_view forever) {
  return fmt::format(
      R"({{"id":"{}","name":"{}","author":"Corvane","source":"github","github_repo":"corvane/{}",)"
      R"("zip_name":"{}.zip","toc_folder":"{}","forever":[{}]}})",
      id, id, id, id, id, forever);
}

class AddonCommands : public InstallTest {
 protected:
  AddonCommands() {
    endpoints_.catalogue_url = catalogue_server_.url("/addons.json");
    // app_ was initialised from endpoints_ before catalogue_url was set, so the endpoints are
    // copied into it again here.
    app_.endpoints = endpoints_;
    catalogue_server_.routes().Get(
        "/addons.json", [this](const httplib::Request& request, httplib::Response& response) {
          // Every catalogue fetch is logged, so tests count how many fetches a call made through
          // catalogue_log_.
          catalogue_log_.add(request);
          // The route runs on the server's thread while a test may call serve_catalogue, so both
          // sides read and write catalogue_ under this mutex.
          std::lock_guard lock(catalogue_mutex_);
          response.set_content(catalogue_, "application/json");
        });
  }

  void serve_catalogue(std::string body) {
    std::lock_guard lock(catalogue_mutex_);
    catalogue_ = std::move(body);
  }

  std::expected<void, std::string> update(const std::string& id,
                                          const std::string& path = "/myaddon.zip") {
    // Every install in these tests records version "2.0"; `path` chooses which archive route on
    // the download server is fetched.
    return perform_update(app_, id, download_server_.url(path), "2.0");
  }

  RequestLog catalogue_log_;
  std::mutex catalogue_mutex_;
  std::string catalogue_ = "[]";
  // Declared after the log, mutex and body that its route uses, so it is destroyed, and stops
  // serving, before any of them.
  HttpsServer catalogue_server_;
  RecordingTray tray_;
  LinuxPlatform platform_{tray_};
  // Built from endpoints_ as they stand at member initialisation, before the constructor body sets
  // the catalogue URL.
  AppContext app_{.endpoints = endpoints_,
                  .install_lock = {},
                  .auto_state = {},
                  .platform = platform_.platform()};
  // Two top-level folders, so a test can see which of them an install places and where.
  const std::string archive_ = make_zip({{"MyAddon/MyAddon.toc", "## Version: 9.9\n"},
                                         {"MyAddon_Options/Options.lua", "print('options')\n"}});
};

TEST_F(AddonCommands, PerformUpdateFailsInStepOrder) {
  serve_archive("/myaddon.zip", archive_);
  serve_archive("/missing.zip", "gone", 404);
  const std::string listed = fmt::format("[{}]", catalogue_entry("myaddon", R"("MyAddon")"));
  const std::string unreachable = unreachable_url("/addons.json");
  AppConfig forever_only = choosing(retail_addons());
  forever_only.games = {{"wow", false}};

  struct Row {
    const char* label;
    AppConfig settings;
    std::string catalogue_url;
    std::string catalogue;
    std::string id;
    std::string download;
    std::string expected;  // empty: the catalogue's own failure text
    // How many catalogue fetches and downloads the row's call itself must add.
    std::size_t catalogue_fetches;
    std::size_t downloads;
    // Whether the call gets as far as asking for the install lock; rows that fail earlier must
    // never ask.
    bool takes_lock;
  };
  // Each row fails one step later than the one before it: no AddOns path, the catalogue fetch,
  // parsing, the id lookup, then the download (404).
  const std::vector<Row> rows = {
      {"no folder", AppConfig{}, endpoints_.catalogue_url, listed, "myaddon", "/myaddon.zip",
       "No AddOns path configured", 0, 0, false},
      {"catalogue unreachable", choosing(retail_addons()), unreachable, listed, "myaddon",
       "/myaddon.zip",
       fmt::format("Failed to fetch addon list: error sending request for url ({})", unreachable),
       0, 0, false},
      {"catalogue unreadable", choosing(retail_addons()), endpoints_.catalogue_url, "{not json",
       "myaddon", "/myaddon.zip", "", 1, 0, false},
      {"unlisted id, only WoW: Forever on", forever_only, endpoints_.catalogue_url, listed,
       "otheraddon", "/myaddon.zip", "This addon doesn't run in your games.", 1, 0, true},
      {"install fails", choosing(retail_addons()), endpoints_.catalogue_url, listed, "myaddon",
       "/missing.zip", "Download failed: 404 Not Found", 1, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    write_settings(row.settings);
    app_.endpoints.catalogue_url = row.catalogue_url;
    serve_catalogue(row.catalogue);
    std::string expected = row.expected;
    // An empty expectation is filled from fetch_catalogue's own error; that extra fetch happens
    // before fetches_before is taken, so the row's count does not include it.
    if (expected.empty()) {
      const auto catalogue = fetch_catalogue(app_.endpoints);
      ASSERT_FALSE(catalogue.has_value());
      ASSERT_TRUE(catalogue.error().starts_with("Invalid addon list: ")) << catalogue.error();
      expected = catalogue.error();
    }
    const std::size_t fetches_before = catalogue_log_.size();
    const std::size_t downloads_before = downloads().size();

    if (!row.takes_lock) {
      // Held here, so the call could never return had it asked for the lock.
      InstallLock::Guard held = app_.install_lock.acquire();
      EXPECT_EQ(outcome(update(row.id, row.download)), expected);
    } else {
      EXPECT_EQ(outcome(update(row.id, row.download)), expected);
    }
    EXPECT_EQ(catalogue_log_.size() - fetches_before, row.catalogue_fetches);
    EXPECT_EQ(downloads().size() - downloads_before, row.downloads);
    // Whichever branch ran, no caller is left queued on the lock afterwards.
    EXPECT_EQ(app_.install_lock.queued(), 0u);
    EXPECT_FALSE(fs::exists(retail_addons() / "MyAddon"));
  }
  // None of the five failures produced a report, while each successful install in later tests adds
  // one.
  EXPECT_EQ(reports().size(), 0u);
}

// "other" names MyAddon_Options but has another id; of the two "myaddon" entries only the first,
// naming MyAddon, decides the forever folders.
TEST_F(AddonCommands, PerformUpdateTakesTheFirstListedEntrysForeverFolders) {
  serve_catalogue(fmt::format("[{},{},{}]", catalogue_entry("other", R"("MyAddon_Options")"),
                              catalogue_entry("myaddon", R"("MyAddon")"),
                              catalogue_entry("myaddon", R"("MyAddon_Options")")));
  AppConfig settings = choosing(forever_addons());
  // Retail is switched off, so the forever folder is the only target and the retail folder must
  // stay empty.
  settings.games = {{"wow", false}};
  write_settings(settings);
  serve_archive("/myaddon.zip", archive_);

  ASSERT_EQ(outcome(update("myaddon")), "<success>");

  EXPECT_TRUE(fs::exists(forever_addons() / "MyAddon/MyAddon.toc"));
  // The second "myaddon" entry's folder is not placed, though the archive contains it.
  EXPECT_FALSE(fs::exists(forever_addons() / "MyAddon_Options"));
  EXPECT_FALSE(fs::exists(retail_addons() / "MyAddon"));
  EXPECT_EQ(read_config().installed_versions.at("myaddon"), "2.0");
  EXPECT_EQ(reports().size(), 1u);
}

TEST_F(AddonCommands, SecondInstallDownloadsOnlyAfterTheFirstHasWrittenTheSettings) {
  serve_catalogue(
      fmt::format("[{},{}]", catalogue_entry("first", ""), catalogue_entry("second", "")));
  write_settings(choosing(retail_addons()));
  // The first download answers only once the second install stands in the queue, or, were there
  // no queue, once the second download has begun.
  serve_archive("/first.zip", make_zip({{"First/First.toc", "1"}}), 200, [this] {
    while (app_.install_lock.queued() < 2 && downloads().size() < 2) std::this_thread::yield();
  });
  // Set inside the second download's handler: whether the first install had already written its
  // version to the config when the second began downloading.
  std::optional<bool> first_recorded_when_second_began;
  serve_archive("/second.zip", make_zip({{"Second/Second.toc", "2"}}), 200, [&] {
    first_recorded_when_second_began = read_config().installed_versions.contains("first");
  });

  std::expected<void, std::string> first_result;
  std::expected<void, std::string> second_result;
  std::atomic<bool> first_done{false};
  std::thread first([&] {
    first_result = update("first", "/first.zip");
    first_done = true;
  });
  // The second starts once the first holds the lock, so the order of asking is fixed.
  while (app_.install_lock.queued() < 1 && !first_done) std::this_thread::yield();
  std::thread second([&] { second_result = update("second", "/second.zip"); });
  first.join();
  second.join();

  EXPECT_EQ(outcome(first_result), "<success>");
  EXPECT_EQ(outcome(second_result), "<success>");
  // True means the second download waited until the first install had written its settings, not
  // just until the first download was done.
  EXPECT_EQ(first_recorded_when_second_began, true);
  const auto fetched = downloads();
  ASSERT_EQ(fetched.size(), 2u);
  EXPECT_EQ(fetched[0].path, "/first.zip");
  // Each install fetches the catalogue once.
  EXPECT_EQ(catalogue_log_.size(), 2u);
  EXPECT_EQ(reports().size(), 2u);
  EXPECT_EQ(read_config().installed_versions,
            (std::unordered_map<std::string, std::string>{{"first", "2.0"}, {"second", "2.0"}}));
}

// The first install's archive never comes; the second, asked for meanwhile, waits for the lock
// and runs once the first has failed.
TEST_F(AddonCommands, AStalledInstallLetsTheNextOneRun) {
  // Short limits make the never-answering download fail quickly instead of holding the lock for
  // long.
  use_short_time_limits();
  serve_catalogue(
      fmt::format("[{},{}]", catalogue_entry("first", ""), catalogue_entry("second", "")));
  write_settings(choosing(retail_addons()));
  HttpsServer stalling_host;
  // Declared after stalling_host, so C++ destroys it first, before the server stops.
  Stalls stalls;
  stalling_host.routes().Get("/first.zip", stalls.no_answer());
  serve_archive("/second.zip", make_zip({{"Second/Second.toc", "2"}}));

  std::expected<void, std::string> first_result;
  std::atomic<bool> first_done{false};
  std::thread first([&] {
    first_result = perform_update(app_, "first", stalling_host.url("/first.zip"), "2.0");
    first_done = true;
  });
  while (app_.install_lock.queued() < 1 && !first_done) std::this_thread::yield();
  // Runs on the test thread once the first holds the lock, so it waits in the queue until the
  // first has failed.
  const auto second_result = update("second", "/second.zip");
  first.join();

  EXPECT_EQ(outcome(first_result),
            fmt::format("Download failed: error sending request for url ({})",
                        stalling_host.url("/first.zip")));
  EXPECT_EQ(outcome(second_result), "<success>");
  EXPECT_EQ(app_.install_lock.queued(), 0u);
  EXPECT_EQ(read_config().installed_versions,
            (std::unordered_map<std::string, std::string>{{"second", "2.0"}}));
  // Only the second, successful install reported.
  EXPECT_EQ(reports().size(), 1u);
}

// The program ends while another install runs: the install that waits for its turn never
// starts; the one that runs is the program's last.
TEST_F(AddonCommands, PerformUpdateStartsNoInstallOnceTheProgramEnds) {
  serve_catalogue(fmt::format("[{}]", catalogue_entry("myaddon", "")));
  write_settings(choosing(retail_addons()));
  serve_archive("/myaddon.zip", archive_);
  // Stands for an install already running; the optional lets the test release it at a chosen
  // moment through reset().
  std::optional<InstallLock::Guard> running(app_.install_lock.acquire());
  std::expected<void, std::string> waiting;
  // queued() counts the holder too, so the loop below waits until this update stands behind
  // running.
  std::thread page([&] { waiting = update("myaddon"); });
  while (app_.install_lock.queued() < 2) std::this_thread::yield();

  int ends = 0;
  // Closing wakes the waiting update with the closing text, but the callback runs only once the
  // running guard is released: ends is 0 before reset() and 1 after it.
  app_.install_lock.close([&] { ++ends; });
  page.join();
  EXPECT_EQ(outcome(waiting), "Corvane Updater is closing");
  EXPECT_EQ(ends, 0);
  running.reset();
  EXPECT_EQ(ends, 1);

  // Once closed, a new update is refused at once: nothing is downloaded, installed or recorded.
  EXPECT_EQ(outcome(update("myaddon")), "Corvane Updater is closing");
  EXPECT_EQ(downloads().size(), 0u);
  EXPECT_FALSE(fs::exists(retail_addons() / "MyAddon"));
  EXPECT_FALSE(read_config().installed_versions.contains("myaddon"));
}

TEST_F(AddonCommands, CheckForUpdatesAnswersBesideARunningInstall) {
  write_settings(choosing(retail_addons()));
  // A GitHub entry without its repository fails its own lookup only.
  serve_catalogue(
      R"([{"id":"norepo","name":"No Repo","author":"Corvane","source":"github","toc_folder":"NoRepo"}])");
  // Held on the test thread, so check_for_updates returns here only if it never asks for the lock.
  InstallLock::Guard held = app_.install_lock.acquire();

  const auto statuses = check_for_updates(app_);

  ASSERT_TRUE(statuses.has_value()) << statuses.error();
  ASSERT_EQ(statuses->size(), 1u);
  EXPECT_EQ((*statuses)[0].id, "norepo");
  EXPECT_EQ((*statuses)[0].current_version, std::nullopt);
  // The entry's failed lookup shows up only in its own status, as "Error: " patch notes, while the
  // call as a whole succeeds.
  EXPECT_TRUE((*statuses)[0].patch_notes.starts_with("Error: ")) << (*statuses)[0].patch_notes;

  serve_catalogue("[]");
  // An empty catalogue gives an empty status list, not an error.
  EXPECT_EQ(check_for_updates(app_), (std::vector<AddonStatus>{}));
}

TEST_F(AddonCommands, TheAddOnsFoldersAreTheOnesOnDiskWhateverTheirLetterCase) {
  // Real installations spell these folders many ways; the game finds them in any letter case.
  const fs::path root = games_ / "Other World of Warcraft";
  const fs::path retail = root / "_retail_/interface/addons";
  const fs::path ptr = root / "_ptr_/Interface/addons";
  // Each tree has a .flavor.info whose second line, wow or wowt, matches a key used in
  // settings.games.
  write_text(root / "_retail_/.flavor.info", "Product Flavor!STRING:0\r\nwow\r\n");
  write_text(root / "_ptr_/.flavor.info", "Product Flavor!STRING:0\r\nwowt\r\n");
  write_text(retail / "MyAddon/MyAddon.toc", "## Version: 1.5\n");
  // The _ptr_ AddOns folder exists but is empty, and it is spelled in another letter case than the
  // retail one.
  fs::create_directories(ptr);

  ASSERT_EQ(outcome(confirm_path(retail.string())), "<success>");
  AppConfig settings = read_config();
  EXPECT_EQ(settings.addons_path, retail.string());
  // Turning on wowt adds the _ptr_ tree as a second install target beside the confirmed retail
  // path.
  settings.games = {{"wowt", true}};
  write_settings(settings);

  // The lookup fails (no repository), so the status shows what the .toc files say.
  serve_catalogue(
      R"([{"id":"myaddon","name":"My Addon","author":"Corvane","source":"github","toc_folder":"MyAddon"}])");
  const auto statuses = check_for_updates(app_);
  ASSERT_TRUE(statuses.has_value()) << statuses.error();
  ASSERT_EQ(statuses->size(), 1u);
  EXPECT_EQ((*statuses)[0].current_version, "1.5");

  serve_archive("/myaddon.zip", archive_);
  ASSERT_EQ(outcome(update("myaddon")), "<success>");
  EXPECT_EQ(read_text(retail / "MyAddon/MyAddon.toc"), "## Version: 9.9\n");
  EXPECT_EQ(read_text(ptr / "MyAddon/MyAddon.toc"), "## Version: 9.9\n");
  // The install wrote into the folders as they are spelled on disk, creating no "Interface" or
  // "AddOns" twins beside them.
  EXPECT_FALSE(fs::exists(root / "_retail_/Interface"));
  EXPECT_FALSE(fs::exists(root / "_ptr_/Interface/AddOns"));
  EXPECT_EQ(read_config().installed_versions.at("myaddon"), "2.0");
}

TEST_F(AddonCommands, CheckForUpdatesPassesTheCatalogueFailureOn) {
  write_settings(choosing(retail_addons()));
  app_.endpoints.catalogue_url = unreachable_url("/addons.json");

  const auto statuses = check_for_updates(app_);

  ASSERT_FALSE(statuses.has_value());
  // The fetch failure is passed on unchanged, behind the same prefix perform_update uses.
  EXPECT_EQ(statuses.error(),
            fmt::format("Failed to fetch addon list: error sending request for url ({})",
                        app_.endpoints.catalogue_url));
}

}  // namespace
}  // namespace corvane::testing
