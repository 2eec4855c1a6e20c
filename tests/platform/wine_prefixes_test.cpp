#include "platform/linux/wine_prefixes.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.hpp"
#include "support/wine_prefix.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Prefixes = std::vector<fs::path>;
using testing::bottle;
using testing::lutris_game_file;
using testing::make_wine_prefix;
using testing::proton_prefix;
using testing::steam_library_list;
using testing::write_text;

// A home folder with the game managers' folders in it, laid out as each writes them.
class WinePrefixesTest : public ::testing::Test {
 protected:
  fs::path home() const { return home_.path(); }
  fs::path steam() const { return home_ / ".local/share/Steam"; }
  fs::path flatpak_steam() const {
    return home_ / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
  }

  testing::TempDir home_;
  testing::TempDir elsewhere_;
};

TEST_F(WinePrefixesTest, EveryManagersPrefixesInTheirOrder) {
  const fs::path custom = elsewhere_ / "custom";
  make_wine_prefix(custom);
  make_wine_prefix(home() / ".wine");

  // Lutris: a game file naming a prefix outside ~/Games, then the prefixes in ~/Games.
  const fs::path lutris_elsewhere = elsewhere_ / "lutris wow";
  make_wine_prefix(lutris_elsewhere);
  lutris_game_file(home(), "world-of-warcraft", lutris_elsewhere.string());
  make_wine_prefix(home() / "Games/battlenet");
  fs::create_directories(home() / "Games/notes");                             // no prefix
  write_text(home() / "Games/half/system.reg", "WINE REGISTRY Version 2\n");  // no drive_c
  make_wine_prefix(home() / "Games/wineboot");

  // Steam: its folder with ~/.steam/steam linking to it, a second library that its list names,
  // and the Flatpak Steam's folder.
  const fs::path proton = proton_prefix(steam(), "3547825417");
  fs::create_directories(steam() / "steamapps/compatdata/228980");  // a tool's, no prefix
  fs::create_directories(home() / ".steam");
  fs::create_directory_symlink(steam(), home() / ".steam/steam");
  fs::create_directory_symlink(steam(), home() / ".steam/root");
  const fs::path library = elsewhere_ / "SteamLibrary";
  const fs::path in_library = proton_prefix(library, "2000000001");
  steam_library_list(steam(), {steam(), library});
  const fs::path flatpak = proton_prefix(flatpak_steam(), "3100000000");

  const fs::path bottled = bottle(home() / ".local/share/bottles", "Battle.net");
  const fs::path flatpak_bottled =
      bottle(home() / ".var/app/com.usebottles.bottles/data/bottles", "Games");

  EXPECT_EQ(
      wine_prefixes(custom.string(), home()),
      (Prefixes{custom, home() / ".wine", lutris_elsewhere, home() / "Games/battlenet",
                home() / "Games/wineboot", proton, in_library, flatpak, bottled, flatpak_bottled}));
}

TEST_F(WinePrefixesTest, EachPrefixOnceByItsRealPath) {
  make_wine_prefix(home() / ".wine");
  fs::create_directory_symlink(home() / ".wine", elsewhere_ / "wine link");
  make_wine_prefix(home() / "Games/battlenet");
  lutris_game_file(home(), "battlenet", "~/Games/battlenet");
  fs::create_directory_symlink(home() / ".wine", home() / "Games/again");
  fs::create_directories(home() / ".steam");
  const fs::path proton = proton_prefix(steam(), "3547825417");
  fs::create_directory_symlink(steam(), home() / ".steam/steam");
  steam_library_list(home() / ".steam/steam", {home() / ".steam/steam"});

  EXPECT_EQ(wine_prefixes((elsewhere_ / "wine link").string(), home()),
            (Prefixes{home() / ".wine", home() / "Games/battlenet", proton}));
}

TEST_F(WinePrefixesTest, WhatIsMissingOrUnreadableOnlyNamesNothing) {
  EXPECT_EQ(wine_prefixes("", home()), Prefixes{});
  EXPECT_EQ(wine_prefixes((elsewhere_ / "none").string(), home()), Prefixes{});

  make_wine_prefix(elsewhere_ / "custom");
  EXPECT_EQ(wine_prefixes((elsewhere_ / "custom").string(), ""), Prefixes{elsewhere_ / "custom"});
  // Wine refuses a relative WINEPREFIX, and so a relative home.
  make_wine_prefix(home() / ".wine");
  EXPECT_EQ(wine_prefixes("custom", "home"), Prefixes{});

  // A list that is a folder, a game file that names no prefix or one that is none.
  fs::create_directories(steam() / "steamapps/libraryfolders.vdf");
  write_text(home() / ".config/lutris/games/notepad-1.yml", "game:\n  exe: notepad.exe\n");
  lutris_game_file(home(), "gone", "/nonexistent/prefix");
  fs::create_directories(home() / ".config/lutris/games/folder.yml");
  EXPECT_EQ(wine_prefixes("", home()), Prefixes{home() / ".wine"});
}

TEST_F(WinePrefixesTest, AnotherUsersPrefixIsPassedOver) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  const fs::path theirs = home() / "Games/theirs";
  make_wine_prefix(theirs);
  make_wine_prefix(home() / "Games/mine");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(wine_prefixes(theirs.string(), home()), Prefixes{home() / "Games/mine"});
}

}  // namespace
}  // namespace corvane
