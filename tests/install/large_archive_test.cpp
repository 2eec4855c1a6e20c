// Archives at the edges of what an install takes: a pack as large as real add-on packs come
// installs whole into every game, and one with more entries than any add-on has writes nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/install.hpp"
#include "install_fixture.hpp"
#include "settings/config_file.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;  // relative path -> content

// Every file below `addons` but the fixture's own marker.
Tree files_below(const fs::path& addons) {
  Tree found;
  for (const auto& item : fs::recursive_directory_iterator(addons)) {
    if (!item.is_regular_file() || item.path().filename() == ".keep") continue;
    found[fs::relative(item.path(), addons).generic_string()] = read_text(item.path());
  }
  return found;
}

// Shaped like the large user-interface packs: three add-on folders, a few thousand Lua and XML
// files in nested module folders, locales, and some media that does not compress.
ArchiveEntries large_pack(Tree& files) {
  std::mt19937 random(7);
  auto text = [&](std::size_t lines) {
    std::string lua;
    for (std::size_t i = 0; i < lines; ++i)
      lua += fmt::format("local value{} = E:GetModule('Module{}') -- {}\n", i, random() % 500,
                         random());
    return lua;
  };
  for (const char* addon : {"BigPack", "BigPack_Options", "BigPack_Libraries"}) {
    files[fmt::format("{0}/{0}_Mainline.toc", addon)] = "## Version: 13.74\n";
    for (int module = 0; module < 40; ++module) {
      for (int file = 0; file < 45; ++file) {
        const char* kind = file % 3 == 0 ? "xml" : "lua";
        files[fmt::format("{}/Modules/Module{}/File{}.{}", addon, module, file, kind)] =
            text(5 + random() % 60);
      }
    }
    for (const char* locale : {"deDE", "enUS", "esES", "frFR", "koKR", "ruRU", "zhCN", "zhTW"})
      files[fmt::format("{}/Locales/{}.lua", addon, locale)] = text(400);
  }
  for (int media = 0; media < 24; ++media) {
    std::string texture(256 << 10, '\0');
    for (char& byte : texture) byte = static_cast<char>(random());
    files[fmt::format("BigPack/Media/Textures/Texture{}.tga", media)] = std::move(texture);
  }
  ArchiveEntries entries;
  for (const auto& [name, content] : files) entries.emplace_back(name, content);
  return entries;
}

class LargeArchive : public InstallTest {
 protected:
  std::expected<void, std::string> install(const std::vector<std::string>& forever) {
    return install_addon(endpoints_, "bigpack", forever, download_server_.url("/bigpack.zip"),
                         "13.74");
  }
};

TEST_F(LargeArchive, APackOfThousandsOfFilesInstallsIntoEveryGame) {
  Tree files;
  serve_archive("/bigpack.zip", make_zip(large_pack(files)));
  ASSERT_GT(files.size(), 5000u);
  write_settings(choosing(retail_addons()));

  ASSERT_EQ(outcome(install({"BigPack", "BigPack_Options", "BigPack_Libraries"})), "<success>");

  EXPECT_EQ(files_below(retail_addons()), files);
  EXPECT_EQ(files_below(forever_addons()), files);
  EXPECT_EQ(read_config().installed_versions.at("bigpack"), "13.74");
}

TEST_F(LargeArchive, MoreEntriesThanAnyAddOnHasAreRefusedAndNothingIsWritten) {
  ArchiveEntries entries;
  for (int i = 0; i <= 20000; ++i)
    entries.emplace_back(fmt::format("BigPack/Locales/Empty{}.lua", i), "");
  serve_archive("/bigpack.zip", make_zip(entries));
  write_settings(choosing(retail_addons()));

  EXPECT_EQ(outcome(install({"BigPack"})),
            "Couldn't update Retail, WoW: Forever (Invalid zip file: invalid Zip archive: More "
            "entries than the limit of 20000)");
  EXPECT_FALSE(fs::exists(retail_addons() / "BigPack"));
  EXPECT_FALSE(fs::exists(forever_addons() / "BigPack"));
  EXPECT_FALSE(read_config().installed_versions.contains("bigpack"));
}

}  // namespace
}  // namespace corvane::testing
