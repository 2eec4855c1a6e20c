// Windows paths mapped into a prefix laid out as wineboot lays it out: dosdevices/c: -> ../drive_c
// and z: -> /, here with a second disk as d:.
#include "platform/linux/wine_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class WinePaths : public ::testing::Test {
 protected:
  // c: is a relative link, so it only reaches drive_c because it is resolved from inside
  // dosdevices.
  WinePaths() {
    fs::create_directories(prefix_ / "dosdevices");
    fs::create_directories(drive_c());
    fs::create_directory_symlink("../drive_c", prefix_ / "dosdevices/c:");
    fs::create_directory_symlink("/", prefix_ / "dosdevices/z:");
    // d: leads to a second temporary folder outside the prefix, so a drive need not live below the
    // prefix.
    fs::create_directory_symlink(disk_.path(), prefix_ / "dosdevices/d:");
  }
  fs::path drive_c() const { return prefix_ / "drive_c"; }
  std::optional<fs::path> local(std::string_view windows_path) const {
    return wine_local_path(prefix_.path(), windows_path);
  }

  testing::TempDir prefix_;
  testing::TempDir disk_;
};

TEST_F(WinePaths, EveryDriveGoesThroughItsDosDevicesEntry) {
  const fs::path game = drive_c() / "Games/World of Warcraft/_retail_";
  fs::create_directories(game);
  fs::create_directories(disk_ / "World of Warcraft/_retail_");
  // Built from the absolute path of game with slashes turned into backslashes, so
  // /tmp/p/drive_c/Games/… becomes Z:\tmp\p\drive_c\Games\… and, through z: -> /, maps back to
  // game.
  std::string z_path = "Z:" + game.string();
  std::replace(z_path.begin(), z_path.end(), '/', '\\');

  // A bare "C:" maps to the drive's root like "C:\"; a drive with no dosdevices entry, a UNC path,
  // a relative path and a non-letter drive such as "1:" all map to nothing.
  const std::pair<std::string, std::optional<fs::path>> cases[] = {
      {"C:\\Games\\World of Warcraft\\_retail_\\", game},
      {"c:/Games//World of Warcraft/_retail_", game},
      {"D:\\World of Warcraft\\_retail_\\", disk_ / "World of Warcraft/_retail_"},
      {z_path, game},
      {"C:\\", drive_c()},
      {"C:", drive_c()},
      {"E:\\World of Warcraft", std::nullopt},  // no such drive in the prefix
      {"\\\\server\\share\\World of Warcraft", std::nullopt},
      {"Games\\World of Warcraft", std::nullopt},
      {"1:\\Games", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [windows, mapped] : cases) EXPECT_EQ(local(windows), mapped) << windows;
}

// When several entries differ only in case, the exact spelling wins, else the first in byte order:
// 'A' (0x41) sorts before 'a' (0x61), so Abc picks ABC over aBc and abc.
TEST_F(WinePaths, EachComponentIsFoundOnDiskInAnyLetterCase) {
  fs::create_directories(drive_c() / "Games/World of Warcraft/_retail_/interface/addons");
  fs::create_directories(drive_c() / "Twice/ABC");
  fs::create_directories(drive_c() / "Twice/abc");
  fs::create_directories(drive_c() / "Twice/aBc");
  fs::create_directories(drive_c() / "Exact/Wow");
  fs::create_directories(drive_c() / "Exact/WOW");
  const std::pair<std::string_view, fs::path> cases[] = {
      {"C:\\GAMES\\WORLD OF WARCRAFT\\_RETAIL_\\Interface\\AddOns",
       drive_c() / "Games/World of Warcraft/_retail_/interface/addons"},
      {"C:\\twice\\Abc", drive_c() / "Twice/ABC"},  // the first in byte order
      {"C:\\Exact\\WOW", drive_c() / "Exact/WOW"},  // the exact name before any other
      // What is not there yet maps as written, from the first missing component on.
      {"C:\\games\\World of Warcraft\\_ptr_\\Interface\\AddOns",
       drive_c() / "Games/World of Warcraft/_ptr_/Interface/AddOns"},
  };
  for (const auto& [windows, mapped] : cases) EXPECT_EQ(local(windows), mapped) << windows;
}

// C: follows whatever c: links to; with the link gone, or all of dosdevices gone, it falls back to
// drive_c, while D: has no such fallback.
TEST_F(WinePaths, TheCDriveIsWhereItsLinkLeadsElseDriveC) {
  testing::TempDir elsewhere;
  fs::remove(prefix_ / "dosdevices/c:");
  fs::create_directory_symlink(elsewhere.path(), prefix_ / "dosdevices/c:");
  EXPECT_EQ(local("C:\\Games"), elsewhere / "Games");

  fs::remove(prefix_ / "dosdevices/c:");
  EXPECT_EQ(local("C:\\Games"), drive_c() / "Games");
  fs::remove_all(prefix_ / "dosdevices");
  EXPECT_EQ(local("C:\\Games"), drive_c() / "Games");
  EXPECT_EQ(local("D:\\Games"), std::nullopt);
}

// A relative or empty prefix maps nothing, even for drive C.
TEST_F(WinePaths, APrefixThatIsNotAbsoluteMapsNothing) {
  EXPECT_EQ(wine_local_path("wine", "C:\\Games"), std::nullopt);
  EXPECT_EQ(wine_local_path("", "C:\\Games"), std::nullopt);
}

// wine_path_below takes a path relative to root with either separator, matches existing components
// in any case, keeps missing ones as written, and returns root itself for an empty path.
TEST_F(WinePaths, ARelativePathIsFoundBelowItsFolder) {
  fs::create_directories(drive_c() / "Games/World of Warcraft/_retail_");
  const fs::path root = drive_c() / "Games/World of Warcraft";
  EXPECT_EQ(wine_path_below(root, "_RETAIL_\\Wow.exe"), root / "_retail_/Wow.exe");
  EXPECT_EQ(wine_path_below(root, "_retail_/Wow.exe"), root / "_retail_/Wow.exe");
  EXPECT_EQ(wine_path_below(root, "Wow.exe"), root / "Wow.exe");
  EXPECT_EQ(wine_path_below(root, ""), root);
}

}  // namespace
}  // namespace corvane
