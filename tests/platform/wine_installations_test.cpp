#include "platform/linux/wine_installations.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class WineInstallationsTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("WINEPREFIX", prefix_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("WINEPREFIX"); }

  testing::TempDir prefix_;
  WineInstallations installations_;
};

TEST_F(WineInstallationsTest, TheCDriveMapsToDriveC) {
  const fs::path c = prefix_ / "drive_c";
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
    EXPECT_EQ(installations_.local_path(windows), local) << windows;
  EXPECT_EQ(installations_.default_roots(),
            (std::vector<fs::path>{c / "Program Files (x86)" / "World of Warcraft",
                                   c / "Program Files" / "World of Warcraft"}));
}

TEST_F(WineInstallationsTest, RegisteredPathComesFromTheSystemHive) {
  EXPECT_EQ(installations_.registered_install_path(), std::nullopt);
  testing::write_text(prefix_ / "system.reg",
                      "WINE REGISTRY Version 2\n\n"
                      "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] 1\n"
                      "\"InstallPath\"=\"C:\\\\Games\\\\World of Warcraft\\\\_retail_\\\\\"\n");
  EXPECT_EQ(installations_.registered_install_path(), "C:\\Games\\World of Warcraft\\_retail_\\");
}

TEST(WineInstallations, PrefixDefaultsToDotWineInHome) {
  ::unsetenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') GTEST_SKIP() << "HOME is not set";
  EXPECT_EQ(WineInstallations::prefix(), fs::path(home) / ".wine");
}

}  // namespace
}  // namespace corvane
