// Closing the window, or "Quit" in the tray, while an add-on is being installed: the window goes
// at once, and the program ends with 0 once that install is whole and recorded, starting no other.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/file_system.hpp"
#include "settings/config_file.hpp"
#include "support/https_server.hpp"
#include "window/desktop_session.hpp"
#include "zip/archive_limits.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* title = "Corvane Updater";

std::string addon_name(const std::string& id) {
  return std::string(1, static_cast<char>(std::toupper(id[0]))) + id.substr(1);
}

// The add-on's files at one version: its .toc, then `files` Lua files of a kilobyte.
std::vector<std::pair<std::string, std::string>> addon_files(const std::string& id,
                                                             const std::string& version,
                                                             int files) {
  const std::string folder = addon_name(id) + "/";
  std::vector<std::pair<std::string, std::string>> result = {
      {folder + addon_name(id) + ".toc", fmt::format("## Version: {}\n", version)}};
  for (int i = 0; i < files; ++i) {
    std::string text = fmt::format("-- {} {} part {}\n", id, version, i);
    while (text.size() < 1024)
      text += fmt::format("local value_{} = \"{}\"\n", text.size(), version);
    result.emplace_back(fmt::format("{}part{:05}.lua", folder, i), std::move(text));
  }
  return result;
}

// One request's answer that stops half-way until the test lets it go on.
class Gate {
 public:
  void open() {
    std::call_once(opened_, [this] { promise_.set_value(); });
  }
  bool wait() const { return future_.wait_for(patience) == std::future_status::ready; }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
  std::once_flag opened_;
};

class ClosingTest : public ::testing::Test {
 protected:
  ClosingTest() {
    server_.routes().Get(".*", [this](const httplib::Request& request,
                                      httplib::Response& response) { answer(request, response); });
    server_.routes().Post("/rest/v1/download_events",
                          [this](const httplib::Request& request, httplib::Response& response) {
                            note(request.path);
                            response.status = 201;
                          });
    session_.set_variable("CORVANE_TEST_CATALOGUE_URL", server_.url("/addons.json"));
    session_.set_variable("CORVANE_TEST_STATS_URL", server_.url("/rest/v1/download_events"));
    session_.set_variable("CORVANE_TEST_CA_FILE", test_ca().ca_file.string());
  }
  // Whatever still waits lets go, so that the server can stop.
  ~ClosingTest() override { gate_.open(); }

  fs::path addons() const {
    return session_.folder() / "update-all" / "World of Warcraft" / "_retail_" / "Interface" /
           "AddOns";
  }

  // The add-ons `offered` (the catalogue's, in its order) installed at 1.0 with `files` files
  // each, and 2.0 offered; the settings name the folder, with `auto_addons` as given.
  void prepare(int files, std::vector<std::string> offered, bool auto_addons = false) {
    offered_ = std::move(offered);
    AppConfig config;
    for (const std::string& id : offered_) {
      config.installed_versions[id] = "1.0";
      for (const auto& [name, content] : addon_files(id, "1.0", files))
        write_text(addons() / name, content);
      archives_[archive_path(id)] = make_archive(addon_files(id, "2.0", files));
    }
    config.addons_path = addons().string();
    config.auto_addons = auto_addons;
    ASSERT_TRUE(write_config(session_.settings_file(), config));
  }

  // Answers whose path starts with `prefix` wait at the gate: an archive after half its bytes,
  // anything else before it answers.
  void hold(std::string prefix) { held_ = std::move(prefix); }
  void let_go() { gate_.open(); }

  std::vector<std::string> requested() {
    std::lock_guard lock(mutex_);
    return requested_;
  }
  std::size_t requests_to(std::string_view start) {
    std::size_t count = 0;
    for (const std::string& path : requested()) count += path.starts_with(start);
    return count;
  }
  // The add-on whose archive was asked for first.
  std::optional<std::string> first_download() {
    for (const std::string& path : requested())
      for (const std::string& id : offered_)
        if (path == archive_path(id)) return id;
    return std::nullopt;
  }

  std::string wait_for_window() {
    std::vector<std::string> found;
    EXPECT_TRUE(eventually([&] { return (found = session_.windows_named(title)).size() == 1; }))
        << "the window never appeared";
    return found.empty() ? "" : found.front();
  }
  void close_window(const std::string& window) {
    ASSERT_EQ(session_.run({CORVANE_CLOSE_WINDOW, window}).status, 0);
  }
  // The page asked for both installs, and both have fetched the catalogue: the one that did not
  // get the lock waits for it.
  bool both_installs_asked() {
    return session_.traced(
               "call invoke perform_update "
               R"({"addonId":"alpha","downloadUrl":")" +
               server_.url(archive_path("alpha")) + R"(","version":"2.0"})") &&
           session_.traced(
               "call invoke perform_update "
               R"({"addonId":"beta","downloadUrl":")" +
               server_.url(archive_path("beta")) + R"(","version":"2.0"})") &&
           requests_to("/addons.json") == 3;
  }

  // How many of the add-on's files are at `version`, the .toc included.
  int files_at(const std::string& id, const std::string& version, int files) const {
    int count = 0;
    for (const auto& [name, content] : addon_files(id, version, files))
      count += read_file(addons() / name).value_or("") == content;
    return count;
  }
  static std::string archive_path(const std::string& id) { return "/archives/" + id + "-2.0.zip"; }
  // The version the settings record for the add-on.
  json recorded(const std::string& id) const {
    const json settings =
        json::parse(read_file(session_.settings_file()).value_or(""), nullptr, false);
    return settings.is_object()
               ? settings.value("installed_versions", json::object()).value(id, json())
               : json();
  }
  json saved(const std::string& key) const {
    const json settings =
        json::parse(read_file(session_.settings_file()).value_or(""), nullptr, false);
    return settings.is_object() ? settings.value(key, json()) : json();
  }

  DesktopSession session_;

 private:
  void note(const std::string& path) {
    std::lock_guard lock(mutex_);
    requested_.push_back(path);
  }

  void answer(const httplib::Request& request, httplib::Response& response) {
    note(request.path);
    const bool held = !held_.empty() && request.path.starts_with(held_);
    if (request.path == "/addons.json") {
      if (held && !gate_.wait()) return;
      std::vector<std::string> entries;
      for (const std::string& id : offered_)
        entries.push_back(fmt::format(
            R"({{"id":"{}","name":"{}","author":"Corvane","source":"netlify",)"
            R"("version_url":"{}","toc_folder":"{}","forever":[]}})",
            id, addon_name(id), server_.url("/versions/" + id + ".json"), addon_name(id)));
      response.set_content("[" + fmt::format("{}", fmt::join(entries, ",")) + "]",
                           "application/json");
      return;
    }
    for (const std::string& id : offered_) {
      if (request.path == "/versions/" + id + ".json") {
        response.set_content(json{{"version", "2.0"},
                                  {"download_url", server_.url(archive_path(id))},
                                  {"patch_notes", ""}}
                                 .dump(),
                             "application/json");
        return;
      }
    }
    const auto archive = archives_.find(request.path);
    if (archive == archives_.end()) {
      response.status = 404;
      return;
    }
    const std::string* body = &archive->second;
    response.set_content_provider(
        body->size(), "application/zip",
        [this, body, held](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          const std::size_t half = body->size() / 2;
          if (held && offset >= half && !gate_.wait()) return false;
          const std::size_t end = held && offset < half ? half : body->size();
          sink.write(body->data() + offset, std::min(length, end - offset));
          return true;
        });
  }

  // A zip archive of `files` (Deflate) in the order of their names, made by Info-ZIP's zip from
  // a folder on disk.
  std::string make_archive(const std::vector<std::pair<std::string, std::string>>& files) {
    TempDir stage;
    for (const auto& [name, content] : files) write_text(stage / "root" / name, content);
    const ToolResult made =
        session_.run({"sh", "-c", "cd \"$1\" && find . -type f | LC_ALL=C sort | zip -q \"$2\" -@",
                      "sh", (stage / "root").string(), (stage / "pack.zip").string()});
    EXPECT_EQ(made.status, 0) << made.out;
    return read_file(stage / "pack.zip").value_or("");
  }

  Gate gate_;
  std::string held_;
  std::vector<std::string> offered_;
  std::map<std::string, std::string> archives_;
  std::mutex mutex_;
  std::vector<std::string> requested_;
  HttpsServer server_;
};

// Two installs asked for at once: the one that has the lock downloads, held half-way while the
// window closes; then its download goes on.
TEST_F(ClosingTest, ClosedDuringADownloadTheProgramEndsOnceThatInstallIsWholeAndRecorded) {
  constexpr int files = 20;
  prepare(files, {"alpha", "beta"});
  hold("/archives/");
  ProgramProcess program(session_);
  const std::string window = wait_for_window();
  ASSERT_TRUE(eventually([&] { return both_installs_asked() && first_download(); }))
      << "the page never began its installs";
  const std::string first = *first_download();
  const std::string second = first == "alpha" ? "beta" : "alpha";

  close_window(window);
  ASSERT_TRUE(eventually([&] { return program.window_processes().empty(); }));
  EXPECT_TRUE(session_.windows_named(title).empty()) << "the window stayed";
  EXPECT_TRUE(program.running()) << "the program ended with its download half-way";
  let_go();

  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(files_at(first, "2.0", files), files + 1) << "the add-on is not whole at 2.0";
  EXPECT_EQ(recorded(first), "2.0");
  EXPECT_EQ(requests_to("/rest/v1/download_events"), 1u);
  EXPECT_EQ(requests_to(archive_path(second)), 0u) << "a further install was begun";
  EXPECT_EQ(files_at(second, "1.0", files), files + 1);
  EXPECT_EQ(recorded(second), "1.0");
}

// The window closes once the first file of a large pack has been written (the entries go in
// the order of their names), while the last is still of the old version. The pack is as large as
// an archive may be, less its folder and .toc entries and some room.
TEST_F(ClosingTest, ClosedDuringExtractionTheProgramEndsOnceEveryFileIsOfTheNewVersion) {
  constexpr int files = static_cast<int>(zip::most_entries) - 10;
  prepare(files, {"alpha"});
  const fs::path first_file = addons() / "Alpha" / "part00000.lua";
  const fs::path last_file = addons() / "Alpha" / fmt::format("part{:05}.lua", files - 1);
  ProgramProcess program(session_);
  const std::string window = wait_for_window();
  ASSERT_TRUE(
      eventually([&] { return read_file(first_file).value_or("").starts_with("-- alpha 2.0 "); },
                 patience, std::chrono::milliseconds(2)))
      << "the extraction never began";
  close_window(window);
  ASSERT_TRUE(eventually([&] { return program.window_processes().empty(); }));
  // Else this run shows nothing: the whole pack was written before the program saw the window
  // go.
  ASSERT_TRUE(read_file(last_file).value_or("").starts_with("-- alpha 1.0 "))
      << "the extraction ended before the window had closed";

  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(files_at("alpha", "2.0", files), files + 1) << "the add-on is left half-way";
  EXPECT_EQ(recorded("alpha"), "2.0");
}

// "Quit" while the automatic pass installs its first add-on: the icon goes at once, the pass
// finishes that add-on and records it, and the next is not installed.
TEST_F(ClosingTest, QuitDuringTheAutomaticPassEndsOnceItsCurrentAddOnIsInstalled) {
#ifndef CORVANE_FAKE_WATCHER
  GTEST_SKIP() << "this build has no fake-sni-watcher";
#endif
  constexpr int files = 20;
  prepare(files, {"alpha", "beta"}, true);
  hold("/archives/");
  TrayWatcher watcher(session_);
  ProgramProcess program(session_, {"--background"});
  ASSERT_TRUE(watcher.next("registered"));
  watcher.send("click Check for updates now");
  ASSERT_TRUE(eventually([&] { return first_download().has_value(); }))
      << "the pass never began its installs";
  ASSERT_EQ(first_download(), "alpha") << "the pass installs in catalogue order";

  watcher.send("click Quit");
  ASSERT_TRUE(watcher.next("clicked Quit"));
  EXPECT_TRUE(watcher.next("unregistered")) << "the icon stayed while the install finished";
  EXPECT_TRUE(program.running()) << "the program ended with its download half-way";
  let_go();

  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(files_at("alpha", "2.0", files), files + 1);
  EXPECT_EQ(recorded("alpha"), "2.0");
  const json last_update = saved("auto_last_update");
  ASSERT_TRUE(last_update.is_object()) << "the pass did not record its install";
  EXPECT_EQ(last_update.value("items", json()), json::array({"Alpha 2.0"}));
  EXPECT_EQ(requests_to(archive_path("beta")), 0u) << "a further install was begun";
  EXPECT_EQ(files_at("beta", "1.0", files), files + 1);
  EXPECT_EQ(recorded("beta"), "1.0");
}

// The copy that finishes its last install has given up its place: a launch meanwhile is not
// handed to it but becomes the running copy (in the background, with a switch now on, it stays
// and writes its login entry).
TEST_F(ClosingTest, ALaunchWhileTheLastInstallFinishesBecomesTheRunningCopy) {
  constexpr int files = 1;
  prepare(files, {"alpha"});
  hold("/archives/");
  ProgramProcess program(session_);
  const std::string window = wait_for_window();
  ASSERT_TRUE(eventually([&] { return first_download().has_value(); }));
  close_window(window);
  ASSERT_TRUE(eventually([&] { return program.window_processes().empty(); }));

  AppConfig config;
  config.addons_path = addons().string();
  config.installed_versions = {{"alpha", "1.0"}};
  config.auto_data = true;
  ASSERT_TRUE(write_config(session_.settings_file(), config));
  ProgramProcess later(session_, {"--background"});
  EXPECT_TRUE(eventually([&] {
    return fs::exists(session_.folder() / "config" / "autostart" / "com.corvane.updater.desktop");
  })) << "the launch was handed to the ending copy";
  EXPECT_TRUE(later.running());
  let_go();

  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(files_at("alpha", "2.0", files), files + 1);
  EXPECT_EQ(recorded("alpha"), "2.0");
  EXPECT_TRUE(later.running());
}

// With no install running the program ends at once: the check that it makes is dropped, and
// the server still holds its answer when the program has gone.
TEST_F(ClosingTest, ClosedWithNoInstallRunningTheProgramEndsAtOnce) {
  prepare(1, {"alpha"});
  hold("/addons.json");
  ProgramProcess program(session_);
  const std::string window = wait_for_window();
  ASSERT_TRUE(eventually([&] { return requests_to("/addons.json") == 1; }))
      << "the page never began its check";
  close_window(window);
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(requests_to("/archives/"), 0u);
  EXPECT_EQ(recorded("alpha"), "1.0");
}

}  // namespace
}  // namespace corvane::testing
