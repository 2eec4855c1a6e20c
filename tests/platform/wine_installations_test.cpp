/*
 * Checks WineInstallations with HOME pointed at a temporary folder. It covers which prefixes
 * systems() reports, how a C: path and the default install roots map into a prefix's drive_c, and
 * how registered_install_path reads the game's path from a prefix. Each test starts with
 * WINEPREFIX unset.
 */
#include "platform/linux/wine_installations.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.hpp"
#include "support/wine_prefix.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class WineInstallationsTest : public ::testing::Test {
 protected:
  // HOME is saved before being replaced; when it was unset, saved_home_ stays empty and TearDown
  // unsets it again.
  void SetUp() override {
    const char* home = std::getenv("HOME");
    if (home != nullptr) saved_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("WINEPREFIX");
  }
  void TearDown() override {
    ::unsetenv("WINEPREFIX");
    if (saved_home_)
      ::setenv("HOME", saved_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

  testing::TempDir home_;
  testing::TempDir prefix_;
  std::optional<std::string> saved_home_;
  // Built before SetUp changes HOME, so the tests only pass if it reads the environment when
  // called, not when constructed.
  WineInstallations installations_;
};

TEST_F(WineInstallationsTest, TheSystemsAreTheUsersPrefixesReadAnewEachTime) {
  // No prefix exists yet in the fresh home, so the list is empty.
  EXPECT_EQ(installations_.systems(), std::vector<fs::path>{});
  testing::make_wine_prefix(home_ / ".wine");
  EXPECT_EQ(installations_.systems(), std::vector<fs::path>{home_ / ".wine"});
  testing::make_wine_prefix(prefix_.path());
  ::setenv("WINEPREFIX", prefix_.path().c_str(), 1);
  // With WINEPREFIX set, its prefix comes first and ~/.wine second.
  EXPECT_EQ(installations_.systems(), (std::vector<fs::path>{prefix_.path(), home_ / ".wine"}));
}

TEST_F(WineInstallationsTest, TheCDriveMapsToDriveC) {
  const fs::path c = prefix_ / "drive_c";
  // Only drive C maps, in either letter case and with either separator; doubled and trailing
  // separators fold away, so "c:/Games//WoW/" gives drive_c/Games/WoW.
  const std::pair<std::string_view, std::optional<fs::path>> cases[] = {
      {"C:\\Program Files\\World of Warcraft", c / "Program Files" / "World of Warcraft"},
      {"c:/Games//WoW/", c / "Games" / "WoW"},
      {"C:\\", c},
      {"D:\\Games\\WoW", std::nullopt},
      {"\\\\server\\share\\WoW", std::nullopt},
      {"Games\\WoW", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [windows, local] : cases)
    EXPECT_EQ(installations_.local_path(prefix_.path(), windows), local) << windows;
  // The x86 folder comes before the plain one.
  EXPECT_EQ(installations_.default_roots(prefix_.path()),
            (std::vector<fs::path>{c / "Program Files (x86)" / "World of Warcraft",
                                   c / "Program Files" / "World of Warcraft"}));
}

TEST_F(WineInstallationsTest, RegisteredPathComesFromThePrefixsSystemHive) {
  EXPECT_EQ(installations_.registered_install_path(prefix_.path()), std::nullopt);
  testing::make_wine_prefix(prefix_.path());
  // A prefix with no registered game gives nothing, the same as no prefix at all.
  EXPECT_EQ(installations_.registered_install_path(prefix_.path()), std::nullopt);
  testing::register_game(prefix_.path(), "C:\\Games\\World of Warcraft\\_retail_\\");
  EXPECT_EQ(installations_.registered_install_path(prefix_.path()),
            "C:\\Games\\World of Warcraft\\_retail_\\");
}

}  // namespace
}  // namespace corvane
