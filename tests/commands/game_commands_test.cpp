#include <gtest/gtest.h>

#include <algorithm>

#include "command_fixture.hpp"
#include "games/game_tree.hpp"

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

  // The value as Wine's "reg add" writes a plain Windows path: every backslash doubled.
  void register_windows_path(std::string_view windows_path) const {
    std::string escaped;
    for (char c : windows_path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    register_install_path(escaped);
  }
  // The drives of a prefix that wineboot made: C: is its drive_c, Z: the whole file system.
  void make_dosdevices() const {
    fs::create_directories(wine_prefix() / "dosdevices");
    fs::create_directories(drive_c());
    fs::create_directory_symlink("../drive_c", wine_prefix() / "dosdevices" / "c:");
    fs::create_directory_symlink("/", wine_prefix() / "dosdevices" / "z:");
  }
  static nlohmann::ordered_json entry_json(const fs::path& addons, std::string_view key,
                                           std::string_view name, std::string_view kind,
                                           bool enabled, bool primary) {
    return nlohmann::ordered_json{{"key", key},         {"name", name},
                                  {"kind", kind},       {"addons", addons.string()},
                                  {"enabled", enabled}, {"primary", primary}};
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

TEST_F(GameCommandsTest, EveryCommandReadsTheGamesOwnFlavorInfo) {
  struct Row {
    const char* folder;
    const char* code;
    const char* line_end;
    bool last_line_end;
    const char* name;
    const char* kind;
  };
  const Row rows[] = {
      {"_retail_", "wow", "\n", true, "Retail", "retail"},
      {"_ptr_", "wowt", "\r\n", true, "Retail PTR", "retail_ptr"},
      {"_xptr_", "wowxptr", "\n", false, "Retail PTR 2", "retail_ptr2"},
      {"_beta_", "wow_beta", "\r\n", false, "Retail Beta", "retail_beta"},
      {"_anniversary_", "wowf", "\r\n", true, "WoW: Forever", "forever"},
      {"_anniversary_beta_", "wowf_beta", "\n", false, "WoW: Forever Beta", "forever_beta"},
      {"_classic_era_", "wow_classic_era", "\r\n", false, "WoW: Forever PTR", "forever_ptr"},
  };
  for (const Row& row : rows) {
    fs::remove_all(x86_root());
    const fs::path addons =
        game(x86_root(), row.folder, flavor_table(row.code, row.line_end, row.last_line_end));
    write_text(x86_root() / ".build.info",
               build_info_table({{"wow", "11.0.2.56421"}, {"wow_classic_era", "1.60.1.57916"}}));

    EXPECT_EQ(detected(), text_answer(addons)) << row.code;
    EXPECT_EQ(confirm(addons.string()), Answer("null")) << row.code;
    EXPECT_EQ(call("list_games"),
              Answer(nlohmann::ordered_json::array(
                         {entry_json(addons, row.code, row.name, row.kind, true, true)})
                         .dump()))
        << row.code;
  }
}

TEST_F(GameCommandsTest, DetectMapsTheRegisteredPathThroughThePrefixsDrives) {
  make_dosdevices();
  TempDir second_disk;
  fs::create_directory_symlink(second_disk.path(), wine_prefix() / "dosdevices" / "d:");
  std::string home_in_z = "Z:" + home_.path().string();
  std::replace(home_in_z.begin(), home_in_z.end(), '/', '\\');

  struct Row {
    const char* label;
    std::string install_path;
    fs::path game_folder;
    const char* addons_on_disk;
  };
  const Row rows[] = {
      {"a second drive", "D:\\World of Warcraft\\_retail_\\",
       second_disk / "World of Warcraft" / "_retail_", "Interface/AddOns"},
      {"the whole file system", home_in_z + "\\Games\\World of Warcraft\\_retail_\\",
       home_ / "Games" / "World of Warcraft" / "_retail_", "Interface/AddOns"},
      {"another letter case than the disk's", "C:\\GAMES\\WORLD OF WARCRAFT\\_RETAIL_\\",
       drive_c() / "Games" / "World of Warcraft" / "_retail_", "interface/addons"},
      {"a lower-case drive letter", "d:\\world of warcraft",
       second_disk / "World of Warcraft" / "_retail_", "Interface/AddOns"},
  };
  for (const Row& row : rows) {
    fs::create_directories(row.game_folder / row.addons_on_disk);
    write_text(row.game_folder / ".flavor.info", flavor_table("wow", "\r\n"));
    register_windows_path(row.install_path);
    EXPECT_EQ(detected(), text_answer(row.game_folder / row.addons_on_disk)) << row.label;
    fs::remove_all(row.game_folder);
  }

  // A drive that the prefix lacks is no candidate.
  fs::create_directories(drive_c() / "World of Warcraft" / "_retail_" / "Interface" / "AddOns");
  register_windows_path("E:\\World of Warcraft\\_retail_\\");
  EXPECT_EQ(detected(), Answer("null"));
}

TEST_F(GameCommandsTest, DetectFindsTheFixedRootsWhereTheCDriveLinkLeads) {
  make_dosdevices();
  TempDir elsewhere;
  fs::remove(wine_prefix() / "dosdevices" / "c:");
  fs::create_directory_symlink(elsewhere.path(), wine_prefix() / "dosdevices" / "c:");
  game(drive_c() / "Program Files (x86)" / "World of Warcraft", "_retail_", "wow");
  const fs::path there =
      game(elsewhere / "Program Files" / "World of Warcraft", "_retail_", flavor_table("wow"));
  EXPECT_EQ(detected(), text_answer(there));

  // Without the link, C: is the prefix's drive_c.
  fs::remove(wine_prefix() / "dosdevices" / "c:");
  EXPECT_EQ(detected(), text_answer(x86_root() / "_retail_" / "Interface" / "AddOns"));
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

TEST_F(GameCommandsTest, ConfirmKeepsTheGamesFoldersAsTheDiskSpellsThem) {
  const fs::path root = home_ / "wow";
  fs::create_directories(root / "_retail_" / "interface" / "addons");
  write_text(root / "_retail_" / ".flavor.info", flavor_table("wow"));
  fs::create_directories(root / "_ptr_" / "interface");
  write_text(root / "_ptr_" / ".flavor.info", flavor_table("wowt"));

  // Named in another letter case: the game's folder is there, and the name is stored as sent.
  const std::string typed = (root / "_retail_" / "Interface" / "AddOns").string();
  EXPECT_EQ(confirm(typed), Answer("null"));
  EXPECT_EQ(read_config().addons_path, typed);
  EXPECT_FALSE(fs::exists(root / "_retail_" / "Interface"));

  // A missing AddOns folder is made in the Interface folder the game has.
  EXPECT_EQ(confirm((root / "_ptr_" / "Interface" / "AddOns").string()), Answer("null"));
  EXPECT_TRUE(fs::is_directory(root / "_ptr_" / "interface" / "AddOns"));
  EXPECT_FALSE(fs::exists(root / "_ptr_" / "Interface"));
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
  EXPECT_EQ(switch_game("wowt", true),
            Answer(nlohmann::ordered_json::array(
                       {entry_json(retail, "wow", "Retail", "retail", true, true),
                        entry_json(ptr, "wowt", "Retail PTR", "retail_ptr", true, false)})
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
