#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

class GameCommandsTest : public CommandTest {
 protected:
  // A game folder under `root` with its AddOns folder; no ".flavor.info" when `flavor` is empty.
  static fs::path game(const fs::path& root, std::string_view folder, std::string_view flavor) {
    const fs::path addons = root / folder / "Interface" / "AddOns";
    fs::create_directories(addons);
    if (!flavor.empty()) write_text(root / folder / ".flavor.info", flavor);
    return addons;
  }
  fs::path x86_root() const { return drive_c() / "Program Files (x86)" / "World of Warcraft"; }
  fs::path plain_root() const { return drive_c() / "Program Files" / "World of Warcraft"; }

  void register_install_path(std::string_view escaped_value) const {
    write_text(wine_prefix() / "system.reg",
               "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
               "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] "
               "1700000000\n#time=1da0000000000000\n\"InstallPath\"=\"" +
                   std::string(escaped_value) + "\"\n");
  }

  Answer detected() { return *call("detect_wow_path"); }
  static Answer text_answer(const fs::path& path) { return nlohmann::json(path.string()).dump(); }

  Answer confirm(const std::string& path) {
    return call_json("confirm_path", nlohmann::json{{"path", path}}.dump());
  }
  Answer switch_game(std::string_view key, bool enabled) {
    return call_json("set_game_enabled", nlohmann::json{{"key", key}, {"enabled", enabled}}.dump());
  }
  void choose(const fs::path& addons, std::unordered_map<std::string, bool> games = {}) {
    AppConfig config;
    config.addons_path = addons.string();
    config.games = std::move(games);
    config.installed_versions = {{"corvane", "1.0"}};
    save(config);
  }
};

TEST_F(GameCommandsTest, DetectPrefersForeverOverTheFirstOfTheList) {
  game(x86_root(), "_ptr_", "wowt");
  const fs::path forever = game(x86_root(), "_anniversary_", "wowf");
  EXPECT_EQ(detected(), text_answer(forever));
}

TEST_F(GameCommandsTest, DetectPrefersRetailAndTheFirstFixedRootWhateverTheRegistrySays) {
  game(plain_root(), "_retail_", "wow");
  const fs::path first = game(x86_root(), "_retail_", "wow");
  game(x86_root(), "_anniversary_", "wowf");
  game(drive_c() / "Games" / "WoW", "_retail_", "wow");
  register_install_path("C:\\\\Games\\\\WoW\\\\_retail_\\\\");
  EXPECT_EQ(detected(), text_answer(first));
}

TEST_F(GameCommandsTest, DetectFallsBackToTheFirstGameOfTheList) {
  const fs::path ptr = game(x86_root(), "_ptr_", "wowt");
  game(x86_root(), "_beta_", "wow_beta");
  EXPECT_EQ(detected(), text_answer(ptr));
}

TEST_F(GameCommandsTest, DetectUsesTheRegisteredPathAboveItsGameFolder) {
  const fs::path addons = game(drive_c() / "Games" / "World of Warcraft", "_retail_", "wow");
  // Wine writes non-ASCII characters as \x escapes and doubles every backslash.
  register_install_path("C:\\\\Games\\\\World of Warcraft\\\\_retail_\\\\");
  EXPECT_EQ(detected(), text_answer(addons));

  fs::rename(drive_c() / "Games" / "World of Warcraft", drive_c() / "Games" / "Wörld");
  register_install_path("c:/Games/W\\x00f6rld//");
  EXPECT_EQ(detected(),
            text_answer(drive_c() / "Games" / "Wörld" / "_retail_" / "Interface" / "AddOns"));
}

TEST_F(GameCommandsTest, DetectAnswersNullWithoutAnyInstallation) {
  EXPECT_EQ(detected(), Answer("null"));
  register_install_path("C:\\\\Nowhere");
  fs::create_directories(x86_root() / "_data_");  // a game folder's shape, but no game in it
  EXPECT_EQ(detected(), Answer("null"));
  register_install_path("D:\\\\Games\\\\WoW");
  EXPECT_EQ(detected(), Answer("null"));
}

TEST_F(GameCommandsTest, ConfirmStoresAPlainFolderAsSentAndEmptiesInstalledVersions) {
  const fs::path folder = home_ / "my addons";
  fs::create_directories(folder);
  choose(home_ / "elsewhere", {{"wow", false}});
  EXPECT_EQ(confirm(folder.string() + "/"), Answer("null"));
  const AppConfig config = read_config();
  EXPECT_EQ(config.addons_path, folder.string() + "/");
  EXPECT_TRUE(config.installed_versions.empty());
  EXPECT_EQ(config.games, (std::unordered_map<std::string, bool>{{"wow", false}}));
  EXPECT_EQ(call("list_games"),
            Answer(nlohmann::ordered_json::array({{{"key", ""},
                                                   {"name", "AddOns"},
                                                   {"kind", "retail"},
                                                   {"addons", folder.string() + "/"},
                                                   {"enabled", true},
                                                   {"primary", true}}})
                       .dump()));
}

TEST_F(GameCommandsTest, ConfirmCreatesTheMissingAddOnsFolderOfAKnownGame) {
  const fs::path root = home_ / "wow";
  const fs::path addons = game(root, "_retail_", "wow");
  fs::remove_all(addons);
  // The trailing separator still names the game's AddOns folder.
  EXPECT_EQ(confirm(addons.string() + "/"), Answer("null"));
  EXPECT_TRUE(fs::is_directory(addons));
  EXPECT_EQ(read_config().addons_path, addons.string() + "/");
}

TEST_F(GameCommandsTest, ConfirmFailuresInCheckOrder) {
  const fs::path root = home_ / "wow";
  const fs::path retail = game(root, "_retail_", "wow");
  const fs::path classic = game(root, "_classic_era_", "wow_classic_era");
  fs::remove_all(classic);  // unsupported is reported before the folder is missed
  write_text(root / "_retail_" / "Interface" / "notes.txt", "");
  const std::pair<fs::path, std::string_view> cases[] = {
      {classic, "This game isn't supported. Choose a Retail or WoW: Forever AddOns folder."},
      {root / "_retail_" / "Interface" / "Missing", "Path does not exist"},
      {root / "_ptr_" / "Interface" / "AddOns", "Path does not exist"},
      {home_ / "nothing here", "Path does not exist"},
      {root / "_retail_" / "Interface" / "notes.txt", "Path is not a directory"},
  };
  for (const auto& [path, text] : cases) {
    EXPECT_EQ(confirm(path.string()), Answer(std::unexpected(std::string(text)))) << path;
    EXPECT_FALSE(fs::exists(path) && fs::is_directory(path)) << path;
  }
  EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(GameCommandsTest, ConfirmRefusesANameWithANulByteEvenWhereItsStartExists) {
  const fs::path root = home_ / "wow";
  const fs::path retail = game(root, "_retail_", "wow");
  const std::string nul(1, '\0');
  const std::string cases[] = {
      retail.string() + nul,
      retail.string() + nul + "/more",
      root.string() + nul + "x/_retail_/Interface/AddOns",  // a known game's shape behind it
      (root / "_retail_" / "Interface").string() + nul + "/AddOns",
  };
  for (const std::string& path : cases) {
    EXPECT_EQ(confirm(path), Answer(std::unexpected("Path does not exist")))
        << nlohmann::json(path).dump();
  }
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(GameCommandsTest, ConfirmReportsTheWritersText) {
  const fs::path folder = home_ / "addons";
  fs::create_directories(folder);
  write_text(config_file().parent_path(), "in the way");
  EXPECT_EQ(confirm(folder.string()), Answer(std::unexpected("File exists (os error 17)")));
}

TEST_F(GameCommandsTest, ListGamesWithoutAFolderIsEmpty) {
  EXPECT_EQ(call("list_games"), Answer("[]"));
}

TEST_F(GameCommandsTest, ListGamesRefusesAPathThatIsNotUtf8) {
  const fs::path root = home_ / "wow";
  const fs::path retail = game(root, "_retail_", "wow");
  game(root, "_pt\xff_", "wowt");
  choose(retail);
  EXPECT_EQ(call("list_games"),
            Answer(std::unexpected("JSON error: path contains invalid UTF-8 characters")));
}

TEST_F(GameCommandsTest, SwitchingGames) {
  const fs::path root = home_ / "wow";
  const fs::path retail = game(root, "_retail_", "wow");
  const fs::path ptr = game(root, "_ptr_", "wowt");
  choose(retail, {{"wowt", false}});

  EXPECT_EQ(switch_game("wow", false), Answer(std::unexpected("Keep at least one game on.")));
  EXPECT_EQ(switch_game("WOW", true), Answer(std::unexpected("That game isn't installed.")));
  EXPECT_EQ(switch_game("", true), Answer(std::unexpected("That game isn't installed.")));
  EXPECT_EQ(read_config().games, (std::unordered_map<std::string, bool>{{"wowt", false}}));

  // A second game on: switching the non-primary one keeps the installed versions.
  auto entry = [](const fs::path& addons, std::string_view key, std::string_view name,
                  std::string_view kind, bool enabled, bool primary) {
    return nlohmann::ordered_json{{"key", key},         {"name", name},
                                  {"kind", kind},       {"addons", addons.string()},
                                  {"enabled", enabled}, {"primary", primary}};
  };
  EXPECT_EQ(switch_game("wowt", true),
            Answer(nlohmann::ordered_json::array(
                       {entry(retail, "wow", "Retail", "retail", true, true),
                        entry(ptr, "wowt", "Retail PTR", "retail_ptr", true, false)})
                       .dump()));
  EXPECT_EQ(read_config().installed_versions.size(), 1u);

  EXPECT_TRUE(switch_game("wow", false));
  EXPECT_EQ(read_config().installed_versions.size(), 1u);
  // The primary game switched back on: what was installed there is no longer known.
  EXPECT_TRUE(switch_game("wow", true));
  const AppConfig config = read_config();
  EXPECT_TRUE(config.installed_versions.empty());
  EXPECT_EQ(config.games, (std::unordered_map<std::string, bool>{{"wow", true}, {"wowt", true}}));
}

TEST_F(GameCommandsTest, SwitchingOnAGameTheFixUpShowedOnIsStoredWithoutEmptyingVersions) {
  const fs::path root = home_ / "wow";
  const fs::path retail = game(root, "_retail_", "wow");
  choose(retail, {{"wow", false}});  // the list shows it on all the same
  EXPECT_TRUE(switch_game("wow", true));
  EXPECT_EQ(read_config().installed_versions.size(), 1u);
  EXPECT_EQ(read_config().games.at("wow"), true);
}

}  // namespace
}  // namespace corvane::testing
