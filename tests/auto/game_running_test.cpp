// is_game_running over a process list that the test describes.
#include "auto/game_running.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auto_fixture.hpp"

namespace corvane::testing {
namespace {

using ::testing::ElementsAre;
using Process = FakeProcesses::Process;

// Fixture for is_game_running. It swaps in a process list described by the test and uses an
// installation set up by AutoTest, with _retail_ and _ptr_ game folders under install_root().
class GameRunning : public AutoTest {
 protected:
  // Replaces the whole fake list for each call, so rows in a loop never see one another's
  // processes.
  bool running(std::vector<Process> processes, const AppConfig& config) {
    fake_processes_.processes = std::move(processes);
    fake_processes_.asked.clear();
    return is_game_running(fake_processes_, config);
  }
  // The configuration most rows use. The rows' labels treat _retail_ as the chosen game and _ptr_
  // as a switched-off one.
  AppConfig chosen() const { return switched(false, true, false); }
  std::filesystem::path retail() const { return install_root() / "_retail_"; }
  std::filesystem::path ptr() const { return install_root() / "_ptr_"; }
};

// A readable image path counts only when it sits directly in one of the installation's game
// folders and has a client-like name, and case is ignored. An unreadable path (nullopt) counts
// only when the name is one of six client names. That is why wowmap.exe counts in place but not
// when unreadable.
TEST_F(GameRunning, FindsAClientOfTheChosenInstallationByItsPlace) {
  struct Row {
    const char* label;
    Process process;
    bool running;
  };
  // Ends in a folder also named _retail_, but under another root, so a match on the folder's name
  // alone would wrongly count it.
  const std::filesystem::path elsewhere = prefix() / "drive_c/Games/World of Warcraft/_retail_";
  // Built as text with an upper-cased folder and a trailing slash, so the file name joins onto it.
  // The row expects the folder to match regardless of case.
  const std::string retail_upper = (install_root() / "_RETAIL_").string() + "/";
  const Row rows[] = {
      {"in the chosen game's folder", {"Wow.exe", retail() / "Wow.exe"}, true},
      {"upper-case name and folder",
       {"WOW.EXE", std::filesystem::path(retail_upper + "WOW.EXE")},
       true},
      {"in a switched-off game's folder", {"WowClassic.exe", ptr() / "WowClassic.exe"}, true},
      {"any client-like name in place", {"wowmap.exe", retail() / "wowmap.exe"}, true},
      {"the same client elsewhere", {"Wow.exe", elsewhere / "Wow.exe"}, false},
      {"in the AddOns folder, not the game's", {"Wow.exe", retail_addons() / "Wow.exe"}, false},
      {"in the installation's root", {"Wow.exe", install_root() / "Wow.exe"}, false},
      {"an image that is no client", {"Wow.exe", retail() / "wine64-preloader"}, false},
      {"unreadable, one of the six names", {"wowb.exe", std::nullopt}, true},
      {"unreadable, each name ignores case", {"WowClassicT.exe", std::nullopt}, true},
      {"unreadable, not one of the six", {"wowmap.exe", std::nullopt}, false},
      {"no extension", {"wow", std::nullopt}, false},
      {"another program", {"launcher.exe", std::nullopt}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(running({row.process}, chosen()), row.running) << row.label;
  }
}

TEST_F(GameRunning, ComparesWhereTheClientAndTheGameFoldersReallyAre) {
  // The prefix reached through a link as well, as Steam's ~/.steam/steam leads to
  // ~/.local/share/Steam, and a link named like a game folder that leads to another one.
  TempDir links;
  // The same installation, reached through a link to the prefix created under the temporary
  // folder.
  const std::filesystem::path linked_root =
      links.path() / "prefix/drive_c/Program Files/World of Warcraft";
  std::filesystem::create_directory_symlink(prefix(), links.path() / "prefix");
  const std::filesystem::path other = prefix() / "drive_c/Games/Other/_retail_";
  std::filesystem::create_directories(other);
  // A link named like a game folder but leading to another one. The last row shows that the client
  // under it is not counted, because the link's target is what gets compared.
  std::filesystem::create_directory_symlink(other, links.path() / "_retail_");
  AppConfig through_link = chosen();
  // Here the configured AddOns folder goes through the link while the clients' paths do not, so
  // both sides must be resolved before they are compared.
  through_link.addons_path = (linked_root / "_retail_/Interface/AddOns").string();
  struct Row {
    const char* label;
    Process process;
    AppConfig config;
    bool running;
  };
  const Row rows[] = {
      {"the client through the link, the folder chosen without",
       {"Wow.exe", linked_root / "_retail_/Wow.exe"},
       chosen(),
       true},
      {"the client without the link, the folder chosen through it",
       {"Wow.exe", retail() / "Wow.exe"},
       through_link,
       true},
      {"a switched-off game through the link",
       {"WowT.exe", ptr() / "WowT.exe"},
       through_link,
       true},
      {"the client under a link that leads elsewhere",
       {"Wow.exe", links.path() / "_retail_/Wow.exe"},
       chosen(),
       false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(running({row.process}, row.config), row.running) << row.label;
  }
}

// launcher.exe and the extension-less wow are never asked for their place. wowmap.exe is asked but
// has no readable place and is not one of the six names. Wow.exe matches, so WowT.exe after it is
// never asked.
TEST_F(GameRunning, AsksForThePlaceOfClientLikeProcessesOnlyAndStopsAtTheFirstClient) {
  EXPECT_TRUE(running({{"launcher.exe", retail() / "launcher.exe"},
                       {"wow", retail() / "wow"},
                       {"wowmap.exe", std::nullopt},
                       {"Wow.exe", retail() / "Wow.exe"},
                       {"WowT.exe", ptr() / "WowT.exe"}},
                      chosen()));
  EXPECT_THAT(fake_processes_.asked, ElementsAre("wowmap.exe", "Wow.exe"));
}

// A default AppConfig has no AddOns folder. A readable path in _retail_ is then not counted, while
// an unreadable Wow.exe still counts by its name.
TEST_F(GameRunning, WithoutAnAddOnsFolderOnlyTheSixNamesCount) {
  AppConfig none;
  EXPECT_FALSE(running({{"Wow.exe", retail() / "Wow.exe"}}, none));
  EXPECT_TRUE(running({{"Wow.exe", std::nullopt}}, none));
}

TEST_F(GameRunning, AFolderWithoutGamesIsItsOwnEntry) {
  // No game is recognised there: the one "AddOns" entry stands for it, two levels up.
  AppConfig loose;
  loose.addons_path = (prefix() / "Loose/Interface/AddOns").string();
  // With addons_path at Loose/Interface/AddOns, the folder two levels up, Loose, is where a client
  // must sit.
  EXPECT_TRUE(running({{"Wow.exe", prefix() / "Loose/Wow.exe"}}, loose));
  // A bare relative AddOns path and a relative image path are expected not to match.
  loose.addons_path = "AddOns";
  EXPECT_FALSE(running({{"Wow.exe", std::filesystem::path("Wow.exe")}}, loose));
}

// The fake list fails to read, so even a name that would otherwise match gives false.
TEST_F(GameRunning, AnUnreadableProcessListIsNoClient) {
  fake_processes_.unreadable = true;
  EXPECT_FALSE(running({{"Wow.exe", std::nullopt}}, chosen()));
}

}  // namespace
}  // namespace corvane::testing
