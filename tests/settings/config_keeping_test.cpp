// What a write of the settings keeps: a file that holds no settings (as the next of its broken
// copies), a link and its target, the file's permissions; and what it clears: the temporary files
// of writers that were killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "base/file_system.hpp"
#include "config_test_fixture.hpp"
#include "support/ended_process.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// A settings change as the commands make it.
std::expected<AppConfig, std::string> switch_data_on() {
  return update_config([](AppConfig& config) {
    config.auto_data = true;
    return true;
  });
}

AppConfig data_on() {
  AppConfig config;
  config.auto_data = true;
  return config;
}

struct BrokenCase {
  const char* label;
  std::string content;
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
  *os << c.label;
}

class KeepBrokenSettings : public ConfigTest, public ::testing::WithParamInterface<BrokenCase> {};

// The file reads as the default record, so the change writes the defaults over it: what the user
// could mend is kept beside, once, as a copy of its own beside an older one, and the next change
// leaves both alone.
TEST_P(KeepBrokenSettings, TheFileIsKeptBesideBeforeTheDefaultsReplaceIt) {
  const std::string& content = GetParam().content;
  const fs::path older = file().string() + ".broken";
  const fs::path copy = file().string() + ".broken.1";
  write_file(content);
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
  testing::write_text(older, "an older copy");
  EXPECT_EQ(read_config(), AppConfig{});

  ASSERT_TRUE(switch_data_on());
  EXPECT_EQ(testing::read_text(older), "an older copy");
  EXPECT_EQ(testing::read_text(copy), content);
  EXPECT_EQ(mode_of(copy), 0600u);
  EXPECT_EQ(read_config(), data_on());

  ASSERT_TRUE(update_config([](AppConfig& config) {
    config.addons_path = "/games/AddOns";
    return true;
  }));
  EXPECT_EQ(testing::read_text(older), "an older copy");
  EXPECT_EQ(testing::read_text(copy), content);
  EXPECT_FALSE(fs::exists(file().string() + ".broken.2"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepBrokenSettings,
    ::testing::Values(BrokenCase{"stray_comma", R"({"addons_path": "/games/AddOns",
  "installed_versions": {"cvdata": "1.2"},})"},
                      BrokenCase{"utf16", std::string("\xFF\xFE{\0}\0", 6)},
                      BrokenCase{"wrong_type", R"({"auto_data": "yes"})"},
                      BrokenCase{"only_byte_order_marks", "\xEF\xBB\xBF\xEF\xBB\xBF"}),
    [](const auto& info) { return std::string(info.param.label); });

// Hand edits that break the file again and again: each gets a copy of its own, numbered on
// from the highest there, and the ten newest stay. Names of another form are no copies.
TEST_F(ConfigTest, EachBrokenEditIsKeptAndTheTenNewestStay) {
  const fs::path folder = file().parent_path();
  const std::vector<std::string> foreign = {"config.json.broken.01", "config.json.broken.0",
                                            "config.json.broken.x", "config.json.broken1",
                                            "config.json.broken.99.bak"};
  fs::create_directories(folder);
  for (const std::string& name : foreign) testing::write_text(folder / name, name);
  const auto edit = [](int round) {
    return "{\"auto_addons\": true, \"round\": " + std::to_string(round) + ",}";
  };
  for (int round = 0; round < 12; ++round) {
    write_file(edit(round));
    ASSERT_TRUE(switch_data_on());
  }

  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("config.json.broken") && std::ranges::find(foreign, name) == foreign.end())
      copies.push_back(name);
  }
  std::ranges::sort(copies);
  EXPECT_EQ(copies, (std::vector<std::string>{"config.json.broken.10", "config.json.broken.11",
                                              "config.json.broken.2", "config.json.broken.3",
                                              "config.json.broken.4", "config.json.broken.5",
                                              "config.json.broken.6", "config.json.broken.7",
                                              "config.json.broken.8", "config.json.broken.9"}));
  for (int round = 2; round < 12; ++round)
    EXPECT_EQ(testing::read_text(folder / ("config.json.broken." + std::to_string(round))),
              edit(round));
  for (const std::string& name : foreign) EXPECT_EQ(testing::read_text(folder / name), name);
}

// After a gap (the user removed some copies) the numbers go on from the highest one.
TEST_F(ConfigTest, TheNextCopyFollowsTheHighestNumber) {
  write_file("{,}");
  testing::write_text(file().string() + ".broken.7", "seventh");
  ASSERT_TRUE(switch_data_on());
  EXPECT_FALSE(fs::exists(file().string() + ".broken"));
  EXPECT_EQ(testing::read_text(file().string() + ".broken.7"), "seventh");
  EXPECT_EQ(testing::read_text(file().string() + ".broken.8"), "{,}");
}

TEST_F(ConfigTest, ReadableSettingsAreReplacedWithoutACopy) {
  write_file(R"({"auto_addons": true, "unknown": 1})");
  ASSERT_TRUE(switch_data_on());
  EXPECT_FALSE(fs::exists(file().string() + ".broken"));
  EXPECT_TRUE(read_config().auto_addons);
}

// An empty file has nothing to mend; a copy kept from before stays.
TEST_F(ConfigTest, AnEmptyFileLeavesAnOlderCopy) {
  write_file("");
  testing::write_text(file().string() + ".broken", "an older copy");
  ASSERT_TRUE(switch_data_on());
  EXPECT_EQ(testing::read_text(file().string() + ".broken"), "an older copy");
  EXPECT_EQ(read_config(), data_on());
}

// A file that cannot even be read (another owner's, mode 0000) goes aside whole, beside an older
// copy.
TEST_F(ConfigTest, AnUnreadableFileIsMovedAsideWhole) {
  write_file(R"({"auto_addons": true})");
  testing::write_text(file().string() + ".broken", "an older copy");
  fs::permissions(file(), fs::perms::none);
  fs::permissions(home_.path(), fs::perms::all);
  fs::permissions(file().parent_path(), fs::perms::all);
  const int status = testing::run_without_privileges([] {
    auto written = switch_data_on();
    return written && read_config() == data_on() ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testing::read_text(file().string() + ".broken"), "an older copy");
  const fs::path broken = file().string() + ".broken.1";
  fs::permissions(broken, fs::perms::owner_read);
  EXPECT_EQ(testing::read_text(broken), R"({"auto_addons": true})");
}

// A config.json that is a link into a dotfiles folder: the target gets the new content, the link
// stays, and a broken target is kept beside the target.
TEST_F(ConfigTest, ALinkedFileIsReplacedAtItsTarget) {
  struct Case {
    const char* name;
    fs::path link;  // what config.json points to
    fs::path target;
  };
  const fs::path dotfiles = home_ / "dotfiles";
  const Case cases[] = {
      {"absolute", dotfiles / "corvane.json", dotfiles / "corvane.json"},
      {"relative", "../dotfiles/corvane.json", dotfiles / "corvane.json"},
      {"through a second link", dotfiles / "current.json", dotfiles / "corvane.json"},
      {"dangling", dotfiles / "new.json", dotfiles / "new.json"},
  };
  fs::create_directories(file().parent_path());
  fs::create_directories(dotfiles);
  fs::create_symlink("corvane.json", dotfiles / "current.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file());
    fs::remove(c.target);
    fs::remove(c.target.string() + ".broken");
    if (c.target.filename() != "new.json")
      testing::write_text(c.target, "{\"auto_addons\": true,}");
    fs::create_symlink(c.link, file());

    ASSERT_TRUE(switch_data_on());
    ASSERT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(fs::read_symlink(file()), c.link);
    EXPECT_EQ(testing::read_text(c.target), to_config_json(data_on()));
    EXPECT_EQ(fs::exists(c.target.string() + ".broken"), c.target.filename() != "new.json");
    EXPECT_EQ(read_config(), data_on());
  }
}

// The child's status when it cannot make a mount namespace of its own.
constexpr int mount_unavailable = 125;

// Runs `body` as root in a child whose view of `folder` is a read-only file system (a read-only
// bind mount in a mount namespace of its own), as a dotfile manager's store is.
int run_with_read_only_folder(const fs::path& folder, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      ::_exit(mount_unavailable);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A config.json that links to a managed dotfile, whose folder takes no new file: the link gives
// way to the file itself, which is said once on standard error, and the target stays as it was.
TEST_F(ConfigTest, ALinkIntoAFolderThatTakesNoFileGivesWayToTheFile) {
  struct Case {
    const char* name;
    bool read_only_file_system;  // else a folder of another user's
    std::string target_content;
    AppConfig written;  // what the two changes below leave
  };
  AppConfig from_settings = data_on();
  from_settings.auto_addons = true;
  from_settings.addons_path = "/games/AddOns";
  AppConfig from_defaults = data_on();
  from_defaults.addons_path = "/games/AddOns";
  const Case cases[] = {
      {"another user's folder", false, R"({"auto_addons": true})", from_settings},
      {"another user's folder, a broken target", false, R"({"auto_addons": true,})", from_defaults},
      {"a read-only file system", true, R"({"auto_addons": true})", from_settings},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user and to mount";
  const fs::path dotfiles = home_ / "dotfiles";
  const fs::path target = dotfiles / "corvane.json";
  const fs::path errors = home_ / "errors.txt";
  const fs::path copy = file().string() + ".broken";
  fs::create_directories(file().parent_path());
  fs::permissions(home_.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(file().parent_path(), fs::perms::all);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dotfiles);
    fs::remove(file());
    fs::remove(copy);
    testing::write_text(target, c.target_content);
    fs::permissions(dotfiles,
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    ::chmod(target.c_str(), 0644);
    fs::create_symlink(target, file());

    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const auto two_changes = [fd] {
      if (::dup2(fd, STDERR_FILENO) < 0) return 2;
      if (!switch_data_on()) return 3;
      if (!update_config([](AppConfig& config) {
            config.addons_path = "/games/AddOns";
            return true;
          }))
        return 4;
      return 0;
    };
    const int status = c.read_only_file_system ? run_with_read_only_folder(dotfiles, two_changes)
                                               : testing::run_without_privileges(two_changes);
    ::close(fd);
    // Inside a chroot "/" is no mount point, so no mount of the child's own can be kept from the
    // parent's namespace.
    if (c.read_only_file_system && status == mount_unavailable)
      GTEST_SKIP() << "no private mount namespace here for the read-only file system";
    ASSERT_EQ(status, 0);

    EXPECT_FALSE(fs::is_symlink(file()));
    EXPECT_EQ(testing::read_text(file()), to_config_json(c.written));
    EXPECT_EQ(mode_of(file()), 0644u);
    EXPECT_EQ(testing::read_text(target), c.target_content);
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1);
    EXPECT_EQ(testing::read_text(errors),
              "Corvane Updater: " + file().string() + " linked to " + target.string() +
                  ", whose folder takes no new file; the settings are now kept in " +
                  file().string() + " itself\n");
    // A broken target is kept beside the link, where the file now is.
    if (c.written == from_defaults)
      EXPECT_EQ(testing::read_text(copy), c.target_content);
    else
      EXPECT_FALSE(fs::exists(copy));
  }
}

TEST_F(ConfigTest, ALinkLoopFailsAndWritesNothing) {
  fs::create_directories(file().parent_path());
  fs::create_symlink("loop.json", file());
  fs::create_symlink("config.json", file().parent_path() / "loop.json");
  auto written = switch_data_on();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()),
            2);
}

TEST_F(ConfigTest, TheFileKeepsItsPermissions) {
  for (const mode_t mode : {0600u, 0640u, 0664u}) {
    SCOPED_TRACE(mode);
    write_file("{}");
    ::chmod(file().c_str(), mode);
    ASSERT_TRUE(switch_data_on());
    EXPECT_EQ(mode_of(file()), mode);
  }
  // A new file gets what the umask leaves.
  fs::remove(file());
  const mode_t saved = ::umask(027);
  auto written = switch_data_on();
  ::umask(saved);
  ASSERT_TRUE(written);
  EXPECT_EQ(mode_of(file()), 0640u);
}

// Sets a file's last change `minutes` back.
void age(const fs::path& file, int minutes) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
}

// A writer killed between its flush and its rename leaves its temporary file; the next write
// removes it once it has lain unchanged for some minutes, and leaves what a live writer or anyone
// else put there.
TEST_F(ConfigTest, TemporaryFilesOfEndedWritersGoAtTheNextWrite) {
  ASSERT_TRUE(write_config(file(), AppConfig{}));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)write_file_atomically(file(), to_config_json(data_on()),
                                {.mode = std::nullopt, .before_rename = [] { ::_exit(0); }});
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const fs::path folder = file().parent_path();
  const std::string dead = std::to_string(child);
  const std::string live = std::to_string(::getpid());
  std::vector<fs::path> left;  // the killed writer's file, whatever its number
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("config.json.tmp-" + dead + "-"))
      left.push_back(entry.path());
  ASSERT_EQ(left.size(), 1u);
  const fs::path killed = left.front();
  age(killed, 6);
  const std::vector<std::string> kept = {
      "config.json.tmp-" + live + "-4000000001", "config.json.tmp-" + dead + "-01",
      "config.json.tmp-" + dead, "other.json.tmp-" + dead + "-0", "config.json.broken"};
  for (const std::string& name : kept) {
    testing::write_text(folder / name, "x");
    age(folder / name, 60);
  }
  fs::create_directory(folder / ("config.json.tmp-" + dead + "-4000000000"));
  age(folder / ("config.json.tmp-" + dead + "-4000000000"), 60);

  ASSERT_TRUE(switch_data_on());
  EXPECT_FALSE(fs::exists(killed));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_TRUE(fs::is_directory(folder / ("config.json.tmp-" + dead + "-4000000000")));
  EXPECT_EQ(read_config(), data_on());
}

// A writer in another PID namespace (a sandboxed copy sharing the folder) names its temporary
// file with an id that no process here has: while it writes, its file is fresh and stays; one
// that has lain unchanged for minutes is a leftover and goes.
TEST_F(ConfigTest, AFreshTemporaryFileStaysWhateverItsIdSays) {
  ASSERT_TRUE(write_config(file(), AppConfig{}));
  const fs::path folder = file().parent_path();
  const std::string nobody_here = std::to_string(testing::ended_process_id());
  struct Case {
    std::string name;
    int minutes_unchanged;
    bool stays;
  };
  const Case cases[] = {
      {"config.json.tmp-" + nobody_here + "-0", 0, true},
      {"config.json.tmp-" + nobody_here + "-1", 4, true},
      {"config.json.tmp-" + nobody_here + "-2", 6, false},
      {"config.json.tmp-" + nobody_here + "-3", 24 * 60, false},
  };
  for (const Case& c : cases) {
    testing::write_text(folder / c.name, "{\n  \"addons_path\": ");
    if (c.minutes_unchanged > 0) age(folder / c.name, c.minutes_unchanged);
  }
  ASSERT_TRUE(switch_data_on());
  for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), c.stays) << c.name;
  EXPECT_EQ(read_config(), data_on());
}

}  // namespace
}  // namespace corvane
