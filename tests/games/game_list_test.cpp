/*
 * Checks how list_game_entries turns the configured AddOns path into one entry per game folder
 * beside it, and how addon_target_folders picks install targets from those entries. GameTree
 * builds the folders in a temporary directory, and chosen() builds the AppConfig with that path
 * and a stored on/off map. Switch results are compared through the Switches projection, so those
 * cases pin only key, enabled and primary.
 */
#include "games/game_list.hpp"

#include <gtest/gtest.h>

#include "game_tree.hpp"

namespace corvane {
namespace {

using testing::GameTree;

// Projection of a GameEntry onto the fields the switch cases check; the defaulted == lets
// EXPECT_EQ compare whole vectors of them.
struct Switches {
  std::string key;
  bool enabled;
  bool primary;
  bool operator==(const Switches&) const = default;
};

std::vector<Switches> switches(const std::vector<GameEntry>& entries) {
  std::vector<Switches> result;
  for (const auto& e : entries) result.push_back({e.key, e.enabled, e.primary});
  return result;
}

void PrintTo(const Switches& s, std::ostream* os) {
  *os << s.key << (s.enabled ? " on" : " off") << (s.primary ? " primary" : "");
}

// The path is stored in its string form, so entry paths compare equal to the paths GameTree
// returns.
AppConfig chosen(const std::filesystem::path& addons,
                 std::unordered_map<std::string, bool> games = {}) {
  AppConfig config;
  config.addons_path = addons.string();
  config.games = std::move(games);
  return config;
}

// An empty addons_path lists nothing, and with no entries there are no targets even when forever
// folders are offered.
TEST(ListGameEntries, NoFolderGivesNoGames) {
  EXPECT_TRUE(list_game_entries(AppConfig{}).empty());
  EXPECT_TRUE(addon_target_folders(list_game_entries(AppConfig{}), {"A"}).empty());
}

// A bare temporary folder still gives one entry, with an empty key and the name AddOns. That entry
// keeps the path exactly as stored, trailing slash included, and is on and primary although the
// stored map has it off.
TEST(ListGameEntries, FolderOutsideAnInstallationIsOneFallbackEntry) {
  testing::TempDir folder;
  const std::string stored = folder.path().string() + "/";
  AppConfig config;
  config.addons_path = stored;
  config.games = {{"", false}};
  auto entries = list_game_entries(config);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (GameEntry{"", "AddOns", GameKind::retail, stored, true, true}));
  // The retail fallback entry is a target with no folders, whether or not forever folders are
  // offered.
  for (const auto& forever : {std::vector<std::string>{}, std::vector<std::string>{"A_Forever"}}) {
    auto targets = addon_target_folders(entries, forever);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].game, &entries[0]);
    EXPECT_TRUE(targets[0].folders.empty());
  }
}

// _retail_ has no .flavor.info and is taken as wow. The sibling _ptr_ is listed too, off by
// default and not primary.
TEST(ListGameEntries, EntriesCarryNamesKindsAndFolders) {
  GameTree tree;
  const auto retail = tree.game("_retail_");
  const auto ptr = tree.game("_ptr_", "wowt");
  auto entries = list_game_entries(chosen(retail));
  EXPECT_EQ(entries, (std::vector<GameEntry>{
                         {"wow", "Retail", GameKind::retail, retail, true, true},
                         {"wowt", "Retail PTR", GameKind::retail_ptr, ptr, false, false}}));
}

struct SwitchCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> games;  // folder, flavor
  // Game folder whose AddOns path is configured; it need not be one of the games built.
  std::string chosen_folder;
  // Stored switches, keyed by game key.
  std::unordered_map<std::string, bool> stored;
  std::vector<Switches> expected;
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
  *os << c.label;
}

class GameSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(GameSwitches, FollowTheSettingsWithTheFixUp) {
  GameTree tree;
  for (const auto& [folder, flavor] : GetParam().games) tree.game(folder, flavor);
  const auto chosen_addons = tree.root() / GetParam().chosen_folder / "Interface" / "AddOns";
  // Created here because chosen_folder may not be among the games built above.
  std::filesystem::create_directories(chosen_addons);
  EXPECT_EQ(switches(list_game_entries(chosen(chosen_addons, GetParam().stored))),
            GetParam().expected);
}

// Stored values override defaults. When all are off, the kinds on by default are turned on while
// the primary stays as stored. Failing that, the primary is turned on, and failing that, the first
// entry. In the no-primary case _skipped_ yields no entry, so nothing is primary. Stored keys
// match case-sensitively, so WOW and WOWT are ignored and defaults apply.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameSwitches,
    ::testing::Values(SwitchCase{"defaults",
                                 {{"_retail_", ""}, {"_ptr_", "wowt"}},
                                 "_retail_",
                                 {},
                                 {{"wow", true, true}, {"wowt", false, false}}},
                      SwitchCase{"stored_switches",
                                 {{"_retail_", ""}, {"_ptr_", "wowt"}},
                                 "_retail_",
                                 {{"wow", false}, {"wowt", true}},
                                 {{"wow", false, true}, {"wowt", true, false}}},
                      SwitchCase{
                          "all_off_turns_defaults_on",
                          {{"_retail_", ""}, {"_ptr_", "wowt"}, {"_f_", "wowf"}},
                          "_ptr_",
                          {{"wow", false}, {"wowt", false}, {"wowf", false}},
                          {{"wow", true, false}, {"wowt", false, true}, {"wowf", true, false}}},
                      SwitchCase{"all_off_without_defaults_turns_primary_on",
                                 {{"_ptr_", "wowt"}, {"_beta_", "wow_beta"}},
                                 "_beta_",
                                 {{"wowt", false}, {"wow_beta", false}},
                                 {{"wowt", false, false}, {"wow_beta", true, true}}},
                      SwitchCase{"all_off_without_primary_turns_first_on",
                                 {{"_ptr_", "wowt"}, {"_beta_", "wow_beta"}},
                                 "_skipped_",
                                 {{"wowt", false}, {"wow_beta", false}},
                                 {{"wowt", true, false}, {"wow_beta", false, false}}},
                      SwitchCase{"stored_key_is_case_sensitive",
                                 {{"_retail_", ""}, {"_ptr_", "wowt"}},
                                 "_retail_",
                                 {{"WOW", false}, {"WOWT", true}},
                                 {{"wow", true, true}, {"wowt", false, false}}}),
    [](const auto& info) { return std::string(info.param.label); });

// XDG_CONFIG_HOME points where no config can be written. The returned entry is on through the
// fix-up, while the caller's config still stores wow as off.
TEST(ListGameEntries, FixUpIsNeverWritten) {
  ::setenv("XDG_CONFIG_HOME", "/nonexistent/corvane", 1);
  GameTree tree;
  const auto retail = tree.game("_retail_");
  AppConfig config = chosen(retail, {{"wow", false}});
  EXPECT_TRUE(list_game_entries(config)[0].enabled);
  EXPECT_FALSE(config.games.at("wow"));
  ::unsetenv("XDG_CONFIG_HOME");
}

// Only enabled entries are targets, and a forever entry receives the forever folders. With no
// forever folders to install, the forever entry is left out, while the retail entry stays a target
// with no folders.
TEST(AddonTargetFolders, ForeverGamesOnlyWithForeverFolders) {
  GameTree tree;
  const auto retail = tree.game("_retail_");
  tree.game("_classic_", "wowf");
  tree.game("_ptr_", "wowt");  // off by default: never a target
  auto entries = list_game_entries(chosen(retail));
  ASSERT_EQ(entries.size(), 3u);

  auto targets = addon_target_folders(entries, {"A_Forever", "A_Lib"});
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].game->key, "wow");
  EXPECT_TRUE(targets[0].folders.empty());
  EXPECT_EQ(targets[1].game->key, "wowf");
  EXPECT_EQ(targets[1].folders, (std::vector<std::string>{"A_Forever", "A_Lib"}));

  targets = addon_target_folders(entries, {});
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].game->key, "wow");
}

}  // namespace
}  // namespace corvane
