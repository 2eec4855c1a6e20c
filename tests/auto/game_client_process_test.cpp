// The game test over this system's process list, with real processes standing in for game
// clients: a sleeping program started under a client's name, from a Wine prefix whose drive_c
// holds the game installation, or from elsewhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

#include "auto/auto_cycle.hpp"
#include "auto/auto_update_addons.hpp"
#include "auto/game_running.hpp"
#include "auto_fixture.hpp"
#include "settings/config_file.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* retail_client = "C:\\Program Files\\World of Warcraft\\_retail_\\Wow.exe";

class GameClientProcess : public AutoTest {
 protected:
  GameClientProcess() {
    processes_.source = &system_processes_;
    add_addon("cvdata", "Corvane Data", "2.0");
    save(switched(true, false, false));
  }

  // The client's executable at its Windows path inside the prefix.
  fs::path client_image(std::string_view windows_path) const {
    std::string relative(windows_path.substr(3));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return prefix() / "drive_c" / relative;
  }

  // A process under Wine: the command line starts with the Windows path, the environment names
  // the prefix.
  std::unique_ptr<SleepingProcess> start_wine_client(std::string_view windows_path,
                                                     const fs::path& its_prefix) {
    const fs::path image = client_image(windows_path);
    copy_sleep_program(image);
    return std::make_unique<SleepingProcess>(
        image, std::string(windows_path),
        std::vector<std::string>{"WINEPREFIX=" + its_prefix.string()});
  }

  std::optional<ProcessEntry> listed(pid_t id) {
    auto snapshot = system_processes_.snapshot();
    if (!snapshot) return std::nullopt;
    for (const ProcessEntry& process : *snapshot) {
      if (process.id == id) return process;
    }
    return std::nullopt;
  }

  bool installed() const { return fs::exists(retail_addons() / "cvdata/cvdata.lua"); }
};

TEST_F(GameClientProcess, ListsEveryProcessWithTheNameItsCommandLineGives) {
  auto client = start_wine_client(retail_client, prefix());
  const auto entry = listed(client->id());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "Wow.exe");
  EXPECT_EQ(system_processes_.image_path(*entry), client_image(retail_client));
  // This process too, by the file name of the path it was started by.
  const auto self = listed(::getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->name, "test_auto");
  EXPECT_EQ(system_processes_.image_path(*self), fs::read_symlink("/proc/self/exe"));
}

TEST_F(GameClientProcess, AClientInTheGameFolderStopsThePassBeforeAnyInstall) {
  auto client = start_wine_client(retail_client, prefix());
  EXPECT_TRUE(is_game_running(system_processes_, read_config()));

  auto_cycle(app_, clock_, true);
  EXPECT_EQ(requests_to("/addons.json"), 0u);
  EXPECT_FALSE(read_config().auto_last_check);

  // Asked again right before the install, after the check.
  auto pass = auto_update_addons(app_, clock_);
  ASSERT_TRUE(pass);
  EXPECT_EQ(*pass, AddonPassEnd::interrupted);
  EXPECT_EQ(requests_to("/addons.json"), 1u);
  EXPECT_EQ(requests_to("/archives/"), 0u);
  EXPECT_FALSE(installed());
  EXPECT_FALSE(read_config().auto_last_check);
}

TEST_F(GameClientProcess, AClientOutsideTheGameFoldersLetsThePassGoOn) {
  auto client = start_wine_client("C:\\Games\\Elsewhere\\_retail_\\Wow.exe", prefix());
  EXPECT_FALSE(is_game_running(system_processes_, read_config()));
  auto_cycle(app_, clock_, true);
  EXPECT_TRUE(installed());
  EXPECT_EQ(read_config().auto_last_check, clock_.now());
}

TEST_F(GameClientProcess, AClientOnAnotherDriveIsFoundWhereItsDosDevicesLinkLeads) {
  fs::create_directories(prefix() / "dosdevices");
  fs::create_directory_symlink(install_root().parent_path(), prefix() / "dosdevices/g:");
  fs::create_directory_symlink("../drive_c", prefix() / "dosdevices/d:");
  copy_sleep_program(install_root() / "_ptr_/WowT.exe");
  for (const std::string path : {"G:/World of Warcraft/_ptr_/WowT.exe",
                                 "d:\\Program Files\\World of Warcraft\\_ptr_\\WowT.exe"}) {
    SleepingProcess client(install_root() / "_ptr_/WowT.exe", path,
                           {"WINEPREFIX=" + prefix().string()});
    const auto entry = listed(client.id());
    ASSERT_TRUE(entry) << path;
    EXPECT_EQ(system_processes_.image_path(*entry), install_root() / "_ptr_/WowT.exe") << path;
    EXPECT_TRUE(is_game_running(system_processes_, read_config())) << path;
  }
}

TEST_F(GameClientProcess, AClientThatRunsWithoutWineIsFoundByItsExecutable) {
  const fs::path image = install_root() / "_retail_/Wow.exe";
  copy_sleep_program(image);
  SleepingProcess client(image, image.string(), {});
  EXPECT_TRUE(is_game_running(system_processes_, read_config()));
}

TEST_F(GameClientProcess, WhereThePathCannotBeMappedTheSixNamesDecide) {
  // The prefix named in the client's environment has no drive_c.
  TempDir other_prefix;
  const fs::path image = client_image(retail_client);
  copy_sleep_program(image);
  {
    SleepingProcess client(image, retail_client, {"WINEPREFIX=" + other_prefix.path().string()});
    const auto entry = listed(client.id());
    ASSERT_TRUE(entry);
    EXPECT_EQ(system_processes_.image_path(*entry), std::nullopt);
    EXPECT_TRUE(is_game_running(system_processes_, read_config()));
    auto_cycle(app_, clock_, true);
    EXPECT_FALSE(installed());
  }
  {
    SleepingProcess client(image, "D:\\Tools\\WowMap.exe", {"WINEPREFIX=" + prefix().string()});
    EXPECT_FALSE(is_game_running(system_processes_, read_config()));
  }
}

TEST_F(GameClientProcess, AProcessWithoutACommandLineIsNamedByItsComm) {
  // A process that has ended but is not yet reaped keeps its comm and loses its command line
  // and its executable link.
  const fs::path image = prefix() / "bin/Wow.exe";
  fs::create_directories(image.parent_path());
  fs::copy_file("/bin/true", image);
  pid_t id = 0;
  char* argv[] = {const_cast<char*>("true"), nullptr};
  char* envp[] = {nullptr};
  ASSERT_EQ(posix_spawn(&id, image.c_str(), nullptr, nullptr, argv, envp), 0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(id), &info, WEXITED | WNOWAIT), 0);
  const auto entry = listed(id);
  EXPECT_TRUE(entry);
  if (entry) {
    EXPECT_EQ(entry->name, "Wow.exe");
    EXPECT_EQ(system_processes_.image_path(*entry), std::nullopt);
    EXPECT_TRUE(is_game_running(system_processes_, read_config()));
  }
  ::waitpid(id, nullptr, 0);
}

}  // namespace
}  // namespace corvane::testing
