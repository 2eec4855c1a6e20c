/*
 * Drives install_addon end to end against local servers: the archive is downloaded once, unpacked
 * into every game's AddOns folder, reported once to the statistics endpoint, and the version is
 * then recorded into settings read afresh at that moment. Retail receives the whole archive, while
 * WoW: Forever receives only the folders in the forever list. The InstallAddon fixture fixes the
 * archive and the call's arguments. serve_archive can run code while the download is served, and
 * on_report can run code when the report arrives, so the tests change settings or the file system
 * between steps. The cases cover concurrent settings edits, left-over temporary files, reports
 * that cannot be sent, refusals made before any network use, failed downloads, per-target unpack
 * failures and a failed settings write.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <unordered_map>

#include "base/file_system.hpp"
#include "commands/game_commands.hpp"
#include "engine/install.hpp"
#include "install_fixture.hpp"
#include "settings/config_file.hpp"
#include "support/ended_process.hpp"
#include "zip/extract_zip.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// Two top-level folders. Only MyAddon is in the default forever list, so MyAddon_Options tells the
// whole-archive unpack into Retail apart from the named-folder unpack into WoW: Forever.
const ArchiveEntries addon_files = {
    {"MyAddon/", ""},
    {"MyAddon/MyAddon.toc", "## Version: 9.9\n"},
    {"MyAddon_Options/Options.lua", "print('options')\n"},
};

// The folder list for reproducing the WoW: Forever unpack's error text.
const std::vector<std::string> my_addon_only = {"MyAddon"};

class InstallAddon : public InstallTest {
 protected:
  // By default, WoW: Forever takes only MyAddon, and the archive is fetched from /myaddon.zip on
  // download_server_.
  std::expected<void, std::string> install(const std::vector<std::string>& forever = {"MyAddon"},
                                           const std::string& path = "/myaddon.zip") {
    return install_addon(endpoints_, "myaddon", forever, download_server_.url(path), "2.0");
  }

  // A file where the archive's first file goes, so unpacking into Retail fails.
  void block_retail() const { fs::create_directories(retail_addons() / "MyAddon/MyAddon.toc"); }
  // A file where the AddOns folder should be, so unpacking into WoW: Forever fails.
  void block_forever() const {
    // The folder is removed first so the same path can be written as a plain file.
    fs::remove_all(forever_addons());
    write_text(forever_addons(), "not a folder");
  }

  const std::string archive_ = make_zip(addon_files);
};

TEST_F(InstallAddon, UnpacksIntoEveryGameThenReportsThenRecordsOverFreshSettings) {
  AppConfig settings = choosing(retail_addons());
  settings.installed_versions = {{"other", "1.0"}};
  write_settings(settings);
  // Another operation changes the settings while the archive downloads.
  serve_archive("/myaddon.zip", archive_, 200, [] {
    (void)update_config([](AppConfig& config) {
      config.auto_data = true;
      return true;
    });
  });
  // It stays empty if no report arrives; false means the report was sent before the version was
  // recorded.
  std::optional<bool> recorded_when_reported;
  on_report([&] { recorded_when_reported = read_config().installed_versions.contains("myaddon"); });

  ASSERT_EQ(outcome(install()), "<success>");

  EXPECT_EQ(read_text(retail_addons() / "MyAddon/MyAddon.toc"), "## Version: 9.9\n");
  EXPECT_EQ(read_text(retail_addons() / "MyAddon_Options/Options.lua"), "print('options')\n");
  EXPECT_EQ(read_text(forever_addons() / "MyAddon/MyAddon.toc"), "## Version: 9.9\n");
  EXPECT_FALSE(fs::exists(forever_addons() / "MyAddon_Options"));

  const AppConfig after = read_config();
  EXPECT_EQ(after.installed_versions,
            (std::unordered_map<std::string, std::string>{{"other", "1.0"}, {"myaddon", "2.0"}}));
  EXPECT_TRUE(after.auto_data);
  EXPECT_EQ(recorded_when_reported, false);

  const auto fetched = downloads();
  ASSERT_EQ(fetched.size(), 1u);
  // The download request carries a fixed User-Agent.
  EXPECT_EQ(fetched[0].headers.find("User-Agent")->second, "Corvane-Updater");

  const auto sent = reports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/rest/v1/download_events");
  EXPECT_EQ(sent[0].headers.count("apikey"), 1u);
  // The statistics key goes out twice: once as the apikey header and once as a Bearer token.
  EXPECT_EQ(sent[0].headers.find("apikey")->second, test_stats_key);
  EXPECT_EQ(sent[0].headers.count("Authorization"), 1u);
  EXPECT_EQ(sent[0].headers.find("Authorization")->second,
            fmt::format("Bearer {}", test_stats_key));
  EXPECT_EQ(sent[0].headers.find("Content-Type")->second, "application/json");
  // The report body is a fixed JSON object; it does not name the add-on.
  EXPECT_EQ(sent[0].body, R"({"file":"updater-app"})");
}

// The user names an AddOns folder while the archive downloads. The files go where the install
// began; the version is recorded only when the settings still name that folder.
struct FolderChangeCase {
  const char* label;
  // Builds the folder text the user names, from the folder the install began in and another
  // existing folder.
  std::string (*named)(const fs::path& first, const fs::path& other);
  bool through_confirm_path;  // otherwise stored directly, as confirm_path would store it
  // Whether "myaddon" is expected to be recorded. Either way, "older" is gone, because both ways
  // of naming a folder clear the versions.
  bool version_recorded;
};

void PrintTo(const FolderChangeCase& c, std::ostream* os) {
  *os << c.label;
}

class FolderChangedDuringInstall : public InstallAddon,
                                   public ::testing::WithParamInterface<FolderChangeCase> {};

TEST_P(FolderChangedDuringInstall, RecordsOnlyForTheFolderItWroteInto) {
  const FolderChangeCase& c = GetParam();
  const fs::path other = games_ / "Elsewhere/AddOns";
  // The other folder exists so that confirm_path accepts it.
  fs::create_directories(other);
  AppConfig settings = choosing(retail_addons());
  settings.installed_versions = {{"older", "1.0"}};
  write_settings(settings);
  const std::string named = c.named(retail_addons(), other);
  std::string confirmed = "<not run>";
  // The hook runs during the download, after the install has chosen its targets and before it
  // records.
  serve_archive("/myaddon.zip", archive_, 200, [&] {
    if (c.through_confirm_path) {
      confirmed = outcome(confirm_path(named));
      return;
    }
    (void)update_config([&](AppConfig& config) {
      config.addons_path = named;
      config.installed_versions.clear();
      return true;
    });
  });

  ASSERT_EQ(outcome(install()), "<success>");

  EXPECT_EQ(confirmed, c.through_confirm_path ? "<success>" : "<not run>");
  EXPECT_EQ(read_text(retail_addons() / "MyAddon/MyAddon.toc"), "## Version: 9.9\n");
  EXPECT_EQ(read_text(forever_addons() / "MyAddon/MyAddon.toc"), "## Version: 9.9\n");
  // Nothing follows the new name; the files went only where the install began.
  EXPECT_FALSE(fs::exists(other / "MyAddon"));
  const AppConfig after = read_config();
  EXPECT_EQ(after.addons_path, named);
  using Versions = std::unordered_map<std::string, std::string>;
  EXPECT_EQ(after.installed_versions,
            (c.version_recorded ? Versions{{"myaddon", "2.0"}} : Versions{}));
  EXPECT_EQ(reports().size(), 1u);
}

// Another folder is not recorded. The same folder with a trailing slash, or in other letter case,
// is recorded, because the install treats it as the folder it wrote into.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderChangedDuringInstall,
    ::testing::Values(
        FolderChangeCase{"AnotherFolder",
                         [](const fs::path&, const fs::path& other) { return other.string(); },
                         true, false},
        FolderChangeCase{
            "SameFolderWithATrailingSlash",
            [](const fs::path& first, const fs::path&) { return first.string() + "/"; }, true,
            true},
        // No such folder exists on a case-sensitive file system, so confirm_path would refuse it.
        FolderChangeCase{"SameFolderInOtherLetterCase",
                         [](const fs::path& first, const fs::path&) {
                           std::string text = first.string();
                           // Only ASCII a to z are raised; every other character of the path is
                           // kept as it is.
                           for (char& ch : text) {
                             if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
                           }
                           return text;
                         },
                         false, true}),
    [](const auto& info) { return std::string(info.param.label); });

// An install killed midway leaves the temporary file it was writing beside the add-on's files;
// the next install removes it. A running process's temporary file and the user's own stay.
TEST_F(InstallAddon, TheNextInstallRemovesWhatAKilledOneLeft) {
  write_settings(choosing(retail_addons()));
  serve_archive("/myaddon.zip", archive_);
  const fs::path folder = retail_addons() / "MyAddon";
  // ended_process_id names a process that has already ended, so the install removes this file as
  // left over.
  const fs::path killed = folder / fmt::format(".corvane-{}-0.tmp", ended_process_id());
  // The running test's own pid marks this file as belonging to a live process, so it is kept.
  const fs::path running = folder / fmt::format(".corvane-{}-999.tmp", ::getpid());
  // This name does not have the pid and counter form, so it counts as the user's file and is kept.
  const fs::path users = folder / ".corvane-notes.tmp";
  for (const fs::path& file : {killed, running, users}) write_text(file, "partial");

  ASSERT_EQ(outcome(install()), "<success>");

  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(users));
  EXPECT_EQ(read_text(folder / "MyAddon.toc"), "## Version: 9.9\n");
}

// A report that cannot be sent, over plain http or to an unreachable address, still leaves the
// install successful and its version recorded.
TEST_F(InstallAddon, ReportThatCannotGoOutLeavesTheInstallAlone) {
  HttpsServer plain(false);
  RequestLog plain_log;
  plain.routes().Post(
      "/rest/v1/download_events",
      [&](const httplib::Request& request, httplib::Response&) { plain_log.add(request); });
  serve_archive("/myaddon.zip", archive_);

  // A statistics URL without TLS would carry the key in the clear, so nothing is sent to it.
  for (const std::string& stats_url :
       {plain.url("/rest/v1/download_events"), unreachable_url("/rest/v1/download_events")}) {
    SCOPED_TRACE(stats_url);
    // The settings are rewritten in each iteration, so the version check reflects only the current
    // iteration's install.
    write_settings(choosing(retail_addons()));
    endpoints_.stats_url = stats_url;
    EXPECT_EQ(outcome(install()), "<success>");
    EXPECT_EQ(read_config().installed_versions.at("myaddon"), "2.0");
  }
  // The plain server heard nothing, so the key was never sent in the clear.
  EXPECT_EQ(plain_log.size(), 0u);
}

struct RefusalCase {
  const char* label;
  bool choose_folder;
  std::unordered_map<std::string, bool> games;
  std::string expected;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.label;
}

class RefusedInstall : public InstallAddon, public ::testing::WithParamInterface<RefusalCase> {};

// With an empty forever list, the install must refuse based on the settings alone: no download, no
// report and no change to the settings text.
TEST_P(RefusedInstall, FailsBeforeAnyNetworkUse) {
  // A default AppConfig names no AddOns folder.
  AppConfig settings = GetParam().choose_folder ? choosing(retail_addons()) : AppConfig{};
  settings.games = GetParam().games;
  write_settings(settings);
  const std::string before = read_text(config_file());
  serve_archive("/myaddon.zip", archive_);

  EXPECT_EQ(outcome(install({})), GetParam().expected);
  EXPECT_EQ(downloads().size(), 0u);
  EXPECT_EQ(reports().size(), 0u);
  EXPECT_EQ(read_text(config_file()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInstall,
    ::testing::Values(RefusalCase{"NoFolder", false, {}, "No AddOns path configured"},
                      RefusalCase{"OnlyForeverGamesWithoutForeverFolders",
                                  true,
                                  {{"wow", false}},
                                  "This addon doesn't run in your games."}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(InstallAddon, FailedDownloadUnpacksReportsAndWritesNothing) {
  write_settings(choosing(retail_addons()));
  const std::string before = read_text(config_file());
  serve_archive("/missing.zip", "gone", 404);
  // 599 has no standard reason phrase, so the message reads "<unknown status code>".
  serve_archive("/odd.zip", archive_, 599);
  download_server_.routes().Get(
      "/cut.zip", [](const httplib::Request&, httplib::Response& response) {
        // The response announces 100000 bytes but sends only 4 before the provider stops, so the
        // body ends short.
        response.set_content_provider(100000, "application/zip",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                        sink.write("PK\x03\x04", 4);
                                        return false;  // the connection drops after the first bytes
                                      });
      });
  download_server_.routes().Get(
      "/cut-404.zip", [](const httplib::Request&, httplib::Response& response) {
        // The body is cut the same way, but the 404 status decides the message.
        response.status = 404;
        response.set_content_provider(100000, "text/html",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                        sink.write("<html>", 6);
                                        return false;
                                      });
      });
  const std::string dead_url = unreachable_url("/myaddon.zip");

  struct Row {
    std::string url;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {download_server_.url("/missing.zip"), "Download failed: 404 Not Found"},
      {download_server_.url("/odd.zip"), "Download failed: 599 <unknown status code>"},
      {dead_url, fmt::format("Download failed: error sending request for url ({})", dead_url)},
      {download_server_.url("/cut.zip"), "Failed to read download: request or response body error"},
      {download_server_.url("/cut-404.zip"), "Download failed: 404 Not Found"},
  };
  // After each row, neither game's folder exists and the settings text is unchanged, so a failed
  // download leaves nothing behind.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(outcome(install_addon(endpoints_, "myaddon", {"MyAddon"}, row.url, "2.0")),
              row.expected);
    EXPECT_FALSE(fs::exists(retail_addons() / "MyAddon"));
    EXPECT_FALSE(fs::exists(forever_addons() / "MyAddon"));
    EXPECT_EQ(read_text(config_file()), before);
  }
  // No report is sent for any of the five failed downloads.
  EXPECT_EQ(reports().size(), 0u);
}

struct TargetFailureCase {
  const char* label;
  // When Retail is the chosen folder, the WoW: Forever folder is still a target.
  bool choose_forever;  // otherwise Retail is the chosen folder
  bool retail_fails;
  bool forever_fails;
  // The expected list of failed targets, in the order Retail then WoW: Forever, joined by ", ".
  std::string failed_labels;
  // Worked through the cases: the version is recorded only when the chosen folder's unpack
  // succeeds. Retail succeeds in SecondTargetFails, so it is recorded; WoW: Forever fails in
  // ChosenGameFailsAnotherSucceeds, so it is not, even though Retail succeeds.
  bool version_recorded;
};

void PrintTo(const TargetFailureCase& c, std::ostream* os) {
  *os << c.label;
}

class TargetFailure : public InstallAddon,
                      public ::testing::WithParamInterface<TargetFailureCase> {};

TEST_P(TargetFailure, UnpacksTheOthersReportsWritesAndNamesTheFailures) {
  const TargetFailureCase& c = GetParam();
  if (c.retail_fails) block_retail();
  if (c.forever_fails) block_forever();
  AppConfig settings = choosing(c.choose_forever ? forever_addons() : retail_addons());
  settings.installed_versions = {{"other", "1.0"}};
  write_settings(settings);
  // Compact, so a rewrite shows as the pretty-printed form.
  write_text(config_file(),
             fmt::format(R"({{"addons_path":"{}","installed_versions":{{"other":"1.0"}}}})",
                         *settings.addons_path));
  serve_archive("/myaddon.zip", archive_);

  // The call is made before the reproduction below, so the blocked folders are still as the
  // install found them.
  const auto result = install();

  // The first failed target's own text, reproduced by unpacking there again.
  const auto first_error = c.retail_fails
                               ? extract_zip(archive_, retail_addons().string(), {})
                               : extract_zip(archive_, forever_addons().string(), my_addon_only);
  ASSERT_FALSE(first_error.has_value());
  // Every failed target is named, but only the first one's error is quoted.
  EXPECT_EQ(outcome(result),
            fmt::format("Couldn't update {} ({})", c.failed_labels, first_error.error()));

  if (!c.retail_fails) {
    EXPECT_TRUE(fs::exists(retail_addons() / "MyAddon_Options/Options.lua"));
  }
  if (!c.forever_fails) {
    EXPECT_TRUE(fs::exists(forever_addons() / "MyAddon/MyAddon.toc"));
  }
  EXPECT_EQ(reports().size(), 1u);
  // A rewrite shows as pretty-printed text, so the settings were written even when some unpacks
  // failed.
  EXPECT_TRUE(read_text(config_file()).starts_with("{\n  ")) << "settings not written";
  EXPECT_EQ(read_config().installed_versions.contains("myaddon"), c.version_recorded);
  EXPECT_EQ(read_config().installed_versions.at("other"), "1.0");
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetFailure,
                         ::testing::Values(TargetFailureCase{"SecondTargetFails", false, false,
                                                             true, "WoW: Forever", true},
                                           TargetFailureCase{"EveryTargetFails", false, true, true,
                                                             "Retail, WoW: Forever", false},
                                           TargetFailureCase{"ChosenGameFailsAnotherSucceeds", true,
                                                             false, true, "WoW: Forever", false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(InstallAddon, FallbackEntryIsNamedByItsFolder) {
  const fs::path loose = games_ / "loose/AddOns";
  // A file at a path that matches no game, so unpacking there fails and the error must name the
  // target by its folder path.
  write_text(loose, "not a folder");
  write_settings(choosing(loose));
  serve_archive("/myaddon.zip", archive_);

  const auto result = install();

  const auto error = extract_zip(archive_, loose.string(), {});
  ASSERT_FALSE(error.has_value());
  // The target is named by path_text of the folder, not by a game label.
  EXPECT_EQ(outcome(result),
            fmt::format("Couldn't update {} ({})", path_text(loose), error.error()));
  EXPECT_EQ(reports().size(), 1u);
}

TEST_F(InstallAddon, FailedSettingsWriteIsTheWholeAnswer) {
  // WoW: Forever fails as well, yet the expected answer is the write error alone, with no mention
  // of the failed target.
  block_forever();
  write_settings(choosing(retail_addons()));
  serve_archive("/myaddon.zip", archive_);
  // Between the unpacking and the write, the settings folder turns into a file.
  const fs::path settings_folder = config_file().parent_path();
  // This runs at report time, after unpacking and before the settings are written. The settings
  // folder is moved aside and a file takes its place.
  on_report([&] {
    fs::rename(settings_folder, home_ / "moved-away");
    write_text(settings_folder, "not a folder");
  });

  const auto result = install();

  // Writing any config to the same path now fails the same way, which reproduces the exact message
  // the install must return.
  const auto write_error = write_config(config_path(), AppConfig{});
  ASSERT_FALSE(write_error.has_value());
  EXPECT_EQ(outcome(result), write_error.error());
  // The Retail unpack still stands, and one report was sent, even though the install answered with
  // an error.
  EXPECT_EQ(read_text(retail_addons() / "MyAddon/MyAddon.toc"), "## Version: 9.9\n");
  EXPECT_EQ(reports().size(), 1u);
}

}  // namespace
}  // namespace corvane::testing
