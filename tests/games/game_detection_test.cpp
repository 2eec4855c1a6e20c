/*
 * Tests game detection: game_root extracting the installation root from an AddOns path, the path
 * comparisons same_path, normalize_path and same_addons_folder, detect_games scanning an
 * installation root for game folders and their codes and kinds, and games_for_addons_path going
 * from a chosen AddOns folder to every game beside it. GameTree builds temporary installations
 * with game folders, flavour tables and a build info table.
 */
#include "games/game_detection.hpp"

#include <gtest/gtest.h>

#include "game_tree.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::build_info_table;
using testing::flavor_table;
using testing::GameTree;

// An empty root means there is no root; an empty string means a root that is the empty path.
struct RootCase {
  const char* path;
  std::optional<const char*> root;
};

void PrintTo(const RootCase& c, std::ostream* os) {
  *os << c.path;
}

class GameRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(GameRoot, FindsTheInstallationRoot) {
  auto root = game_root(GetParam().path);
  ASSERT_EQ(root.has_value(), GetParam().root.has_value()) << GetParam().path;
  if (root) {
    EXPECT_EQ(root->string(), *GetParam().root);
  }
}

// Separators of either kind may mix and trailing ones are dropped; Interface and AddOns match in
// any case; the root keeps the spelling given. "___" is accepted while "_", "__", "_x" and
// "retail" are not game folders, and a path missing Interface has no root. A relative path gives
// an empty root, and one just below "/" gives "/".
INSTANTIATE_TEST_SUITE_P(
    Cases, GameRoot,
    ::testing::Values(RootCase{"C:\\Games\\WoW\\_retail_\\Interface\\AddOns\\", "C:\\Games\\WoW"},
                      RootCase{"C:/Games/WoW/_retail_/interface/addons", "C:/Games/WoW"},
                      RootCase{"/home/u/WoW/_classic_era_/Interface/AddOns//", "/home/u/WoW"},
                      RootCase{"/home/u/WoW/_retail_\\Interface/AddOns", "/home/u/WoW"},
                      RootCase{"_retail_/Interface/AddOns", ""},
                      RootCase{"/_retail_/Interface/AddOns", "/"},
                      RootCase{"C:\\Games\\WoW\\___\\Interface\\AddOns", "C:\\Games\\WoW"},
                      RootCase{"C:\\Games\\WoW\\retail\\Interface\\AddOns", std::nullopt},
                      RootCase{"C:\\Games\\WoW\\_retail_\\AddOns", std::nullopt},
                      RootCase{"C:\\Games\\WoW\\_x\\Interface\\AddOns", std::nullopt},
                      RootCase{"C:\\Games\\WoW\\__\\Interface\\AddOns", std::nullopt},
                      RootCase{"C:\\Games\\WoW\\_\\Interface\\AddOns", std::nullopt},
                      RootCase{"Interface\\AddOns", std::nullopt}, RootCase{"C:\\", std::nullopt}));

// Normalising folds only ASCII letters to lower case, turns every separator into a backslash and
// drops trailing ones, but does not resolve "." segments; an invalid byte is replaced rather than
// dropped.
TEST(SamePath, ComparesTheNormalisedForm) {
  EXPECT_TRUE(same_path("C:\\Games\\AddOns", "c:/games/addons/"));
  EXPECT_FALSE(same_path("C:\\Games\\AddOns", "C:\\Games\\.\\AddOns"));
  EXPECT_FALSE(same_path("/wow/ÄddOns", "/wow/äddons"));  // only ASCII letters fold
  EXPECT_EQ(normalize_path("/Home/WoW//"), "\\home\\wow");
  EXPECT_EQ(normalize_path(fs::path("/a\xFF")), "\\a\xEF\xBF\xBD");
}

// An absent folder on either side, or both, never matches.
TEST(SameAddonsFolder, NeedsBothFoldersAndComparesThemAsPaths) {
  using Folder = std::optional<std::string>;
  EXPECT_TRUE(same_addons_folder(Folder("C:\\Games\\AddOns"), Folder("c:/games/addons/")));
  EXPECT_FALSE(same_addons_folder(Folder("/wow/AddOns"), Folder("/wow/Other")));
  EXPECT_FALSE(same_addons_folder(Folder("/wow/AddOns"), std::nullopt));
  EXPECT_FALSE(same_addons_folder(std::nullopt, Folder("/wow/AddOns")));
  EXPECT_FALSE(same_addons_folder(std::nullopt, std::nullopt));
}

// Drops the AddOns paths so expectations list only keys and kinds.
std::vector<std::pair<std::string, GameKind>> keys_and_kinds(
    const std::vector<DetectedGame>& games) {
  std::vector<std::pair<std::string, GameKind>> result;
  for (const auto& game : games) result.emplace_back(game.key, game.kind);
  return result;
}

using KeysAndKinds = std::vector<std::pair<std::string, GameKind>>;

// Without .flavor.info, only a folder named _retail_ is taken as the wow game.
TEST(DetectGames, RetailWithoutFlavorInfoIsWow) {
  GameTree tree;
  const auto addons = tree.game("_retail_");
  auto games = detect_games(tree.root());
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0], (DetectedGame{"wow", addons, GameKind::retail}));
}

TEST(DetectGames, BuildInfoVersionCanMakeRetailForeverPtr) {
  GameTree tree;
  tree.game("_retail_");
  tree.build_info("Product!STRING:0|Version!STRING:0\r\nwow|1.60.2\r\n");
  EXPECT_EQ(keys_and_kinds(detect_games(tree.root())),
            (KeysAndKinds{{"wow", GameKind::forever_ptr}}));
}

// A trailing newline or CRLF after a code is ignored. Skipped: an unsupported code, a folder
// without flavour info other than _retail_, "_x", "__", a folder without underscores, and a plain
// file.
TEST(DetectGames, SortsByKindThenKeyAndSkipsWhatIsNotAGame) {
  GameTree tree;
  tree.game("_retail_", "wow\n");
  tree.game("_ptr_", "wowt");
  tree.game("_forever_", "wowf\r\n");
  tree.game("_anniversary_", "wowf_beta");
  tree.game("_classic_", "wow_classic");  // unsupported
  tree.game("_other_");                   // no .flavor.info and not _retail_
  tree.game("_x");
  tree.game("__");
  tree.game("plain", "wow");
  testing::write_text(tree.root() / "_file_", "wow");  // a file named like a game folder
  EXPECT_EQ(keys_and_kinds(detect_games(tree.root())),
            (KeysAndKinds{{"wow", GameKind::retail},
                          {"wowt", GameKind::retail_ptr},
                          {"wowf", GameKind::forever},
                          {"wowf_beta", GameKind::forever_beta}}));
}

TEST(DetectGames, UnsupportedCodeInRetailFolderIsSkipped) {
  GameTree tree;
  tree.game("_retail_", "wow_classic");
  EXPECT_TRUE(detect_games(tree.root()).empty());
}

// Codes that differ only in case count as one game; the folder first in byte order keeps it, with
// its key in the case that folder wrote.
TEST(DetectGames, FirstFolderInNameOrderWinsForCodesDifferingInCase) {
  GameTree tree;
  const auto first = tree.game("_B_", "WOWT");
  tree.game("_a_", "wowt");  // "_B_" sorts first: upper-case letters come before lower-case ones
  auto games = detect_games(tree.root());
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0], (DetectedGame{"WOWT", first, GameKind::retail_ptr}));
}

// A symbolic link to a directory is scanned like a folder, and its flavour info is read through
// the link.
TEST(DetectGames, LinkToAFolderCountsAsAFolder) {
  GameTree tree;
  testing::TempDir elsewhere;
  fs::create_directories(elsewhere / "beta");
  testing::write_text(elsewhere / "beta" / ".flavor.info", "wow_beta");
  fs::create_directory_symlink(elsewhere / "beta", tree.root() / "_beta_");
  EXPECT_EQ(keys_and_kinds(detect_games(tree.root())),
            (KeysAndKinds{{"wow_beta", GameKind::retail_beta}}));
}

TEST(DetectGames, ReadsTheGamesOwnFlavorInfoAndBuildInfo) {
  GameTree tree;
  struct Row {
    const char* folder;
    const char* code;
    const char* line_end;
    bool last_line_end;
  };
  const Row rows[] = {
      {"_retail_", "wow", "\n", true},
      {"_ptr_", "wowt", "\r\n", true},
      {"_xptr_", "wowxptr", "\n", false},
      {"_beta_", "wow_beta", "\r\n", false},
      {"_anniversary_", "wowf", "\r\n", true},
      {"_anniversary_beta_", "wowf_beta", "\n", true},
      {"_classic_era_", "wow_classic_era", "\r\n", true},  // WoW: Forever by its version alone
  };
  // Rows mix LF and CRLF and sometimes end without a final line end, which must not change the
  // code read.
  for (const Row& row : rows)
    tree.game(row.folder, flavor_table(row.code, row.line_end, row.last_line_end));
  tree.build_info(build_info_table({{"wow", "11.0.2.56421"}, {"wow_classic_era", "1.60.1.57916"}}));

  const auto games = detect_games(tree.root());
  EXPECT_EQ(keys_and_kinds(games), (KeysAndKinds{{"wow", GameKind::retail},
                                                 {"wowt", GameKind::retail_ptr},
                                                 {"wowxptr", GameKind::retail_ptr2},
                                                 {"wow_beta", GameKind::retail_beta},
                                                 {"wowf", GameKind::forever},
                                                 {"wowf_beta", GameKind::forever_beta},
                                                 {"wow_classic_era", GameKind::forever_ptr}}));
  ASSERT_FALSE(games.empty());
  // Retail sorts first, and its AddOns path uses the usual spelling.
  EXPECT_EQ(games[0].addons, tree.root() / "_retail_/Interface/AddOns");
}

TEST(DetectGames, AHeaderWithoutARowNamesNoGame) {
  GameTree tree;
  tree.game("_retail_", "Product Flavor!STRING:0\n");  // falls back to wow
  // A header with no data row gives _ptr_ no code, and unlike _retail_ it has no fallback.
  tree.game("_ptr_", "Product Flavor!STRING:0\r\n");
  EXPECT_EQ(keys_and_kinds(detect_games(tree.root())), (KeysAndKinds{{"wow", GameKind::retail}}));
}

TEST(DetectGames, TheAddOnsFolderIsTheOneOnDiskInAnyLetterCase) {
  GameTree tree;
  const std::pair<const char*, std::vector<const char*>> games[] = {
      {"_retail_", {"interface/addons"}},
      {"_ptr_", {"Interface/addons"}},
      {"_xptr_", {"interface/addons", "INTERFACE/ADDONS"}},  // the first in byte order
      {"_beta_", {"interface/AddOns", "Interface/AddOns"}},  // the exact name first
      {"_anniversary_", {}},                                 // none: the usual spelling
  };
  const char* codes[] = {"wow", "wowt", "wowxptr", "wow_beta", "wowf"};
  for (std::size_t i = 0; i < std::size(games); ++i) {
    const auto& [folder, spellings] = games[i];
    fs::create_directories(tree.root() / folder);
    testing::write_text(tree.root() / folder / ".flavor.info", flavor_table(codes[i]));
    for (const char* spelling : spellings) fs::create_directories(tree.root() / folder / spelling);
  }
  // _anniversary_ has no AddOns folder on disk, yet its game is still found and given the usual
  // spelling.
  std::vector<fs::path> found;
  for (const DetectedGame& game : detect_games(tree.root())) found.push_back(game.addons);
  EXPECT_EQ(found,
            (std::vector<fs::path>{
                tree.root() / "_retail_/interface/addons", tree.root() / "_ptr_/Interface/addons",
                tree.root() / "_xptr_/INTERFACE/ADDONS", tree.root() / "_beta_/Interface/AddOns",
                tree.root() / "_anniversary_/Interface/AddOns"}));
}

TEST(DetectGames, UnreadableOrMissingRootGivesNoGames) {
  EXPECT_TRUE(detect_games("/nonexistent/corvane/root").empty());
  GameTree tree;
  tree.game("_retail_");
  // A path ending at Interface rather than AddOns yields no result.
  EXPECT_FALSE(games_for_addons_path(tree.root() / "_retail_" / "Interface"));
}

TEST(GamesForAddonsPath, FindsEveryGameBesideTheChosenFolder) {
  GameTree tree;
  const auto retail = tree.game("_retail_");
  tree.game("_ptr_", "wowt");
  // The trailing slash is accepted, and every game in the installation is listed, not only the
  // chosen one.
  auto games = games_for_addons_path(retail.string() + "/");
  ASSERT_TRUE(games);
  EXPECT_EQ(keys_and_kinds(*games),
            (KeysAndKinds{{"wow", GameKind::retail}, {"wowt", GameKind::retail_ptr}}));

  testing::TempDir empty_root;
  // _classic_ has no flavour info, so the root holds no game and the result is empty.
  fs::create_directories(empty_root / "_classic_" / "Interface" / "AddOns");
  EXPECT_FALSE(games_for_addons_path(empty_root / "_classic_" / "Interface" / "AddOns"));
}

}  // namespace
}  // namespace corvane
