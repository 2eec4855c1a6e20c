// Detection and the folder picker in the prefixes where players keep the game, with the
// program started from the desktop's menu: no WINEPREFIX.
#include <gtest/gtest.h>

#include <functional>

#include "command_fixture.hpp"
#include "commands/folder_picker_places.hpp"
#include "support/wine_prefix.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// Windows path of the installer's default folder; passing it to with_game registers the game
// there, which puts it on disk at the same place as the unregistered layout.
constexpr std::string_view x86_root = "C:\\Program Files (x86)\\World of Warcraft";

// With WINEPREFIX unset, detection and the picker can only find prefixes through the known manager
// folders and files that each test lays out under the user home or elsewhere_.
class GamePrefixesTest : public CommandTest {
 public:
  void SetUp() override {
    // The variable is removed after the base setup, so every test starts without it; only the
    // order test sets it again, on purpose.
    CommandTest::SetUp();
    ::unsetenv("WINEPREFIX");
  }

  // Answers the prefix it built so calls can nest, as in with_game(make(...)).
  static fs::path make(const fs::path& prefix) {
    make_wine_prefix(prefix);
    return prefix;
  }
  fs::path home() const { return user_home(); }
  fs::path steam() const { return home() / ".local/share/Steam"; }

  // A prefix with the game where its installer puts it: in the default folder, or registered
  // in the folder `registered` names (then the Windows path of its "_retail_").
  static fs::path with_game(const fs::path& prefix, std::string_view registered = "") {
    // An empty `registered` writes no registry entry, so detection must find the game by the
    // default folder alone.
    if (registered.empty())
      return install_retail(prefix / "drive_c/Program Files (x86)/World of Warcraft");
    register_game(prefix, std::string(registered) + "\\_retail_\\");
    // substr(3) drops the drive, so "C:\Games\World of Warcraft" becomes "Games\World of
    // Warcraft", then "Games/World of Warcraft" under drive_c. `registered` must therefore start
    // with a three-character drive such as "C:\".
    std::string below(registered.substr(3));
    std::replace(below.begin(), below.end(), '\\', '/');
    // The answer is install_retail's path, which the tests compare with what detection gives.
    return install_retail(prefix / "drive_c" / below);
  }

  // The outer optional from call is dereferenced unchecked, so the command must exist; the inner
  // answer keeps success or error for comparison.
  Answer detected() { return *call("detect_wow_path"); }
  // Detection answers the path as a JSON string, so "/h/.wine/x" is expected as "\"/h/.wine/x\"".
  static Answer text_answer(const fs::path& path) { return nlohmann::json(path.string()).dump(); }
  // Run before each layout so no prefix from an earlier one is found; elsewhere_ is recreated
  // because layouts write into it directly, while home is left for the helpers to recreate.
  void clear() {
    fs::remove_all(home());
    fs::remove_all(elsewhere_.path());
    fs::create_directories(elsewhere_.path());
  }

  // A folder outside the home, for prefixes and libraries that detection can reach only through a
  // manager's own file.
  TempDir elsewhere_;
};

struct Layout {
  const char* manager;
  // Lays a prefix with the game out and answers the game's AddOns folder as detection gives it.
  std::function<fs::path(GamePrefixesTest&)> lay_out;
};

TEST_F(GamePrefixesTest, DetectFindsTheGameInEachManagersPrefix) {
  const Layout layouts[] = {
      {"~/.wine", [](auto& t) { return t.with_game(make(t.home() / ".wine")); }},
      {"Lutris's default prefix",
       [](auto& t) { return t.with_game(make(t.home() / "Games/battlenet"), x86_root); }},
      {"a Lutris game file naming a prefix outside ~/Games",
       [](auto& t) {
         // This prefix is outside every searched folder; only the game file written next makes it
         // visible.
         const fs::path prefix = make(t.elsewhere_ / "Wine Prefixes/wow");
         lutris_game_file(t.home(), "world-of-warcraft", prefix.string());
         return t.with_game(prefix, "C:\\Games\\World of Warcraft");
       }},
      {"Steam with Proton, also seen through ~/.steam/steam",
       [](auto& t) {
         fs::create_directories(t.steam());
         fs::create_directories(t.home() / ".steam");
         fs::create_directory_symlink(t.steam(), t.home() / ".steam/steam");
         return t.with_game(proton_prefix(t.home() / ".steam/steam", "3547825417"), x86_root);
       }},
      {"a Steam library that libraryfolders.vdf lists",
       [](auto& t) {
         const fs::path library = t.elsewhere_ / "SteamLibrary";
         fs::create_directories(t.steam() / "steamapps/compatdata");
         // The list names both the main folder and the extra library, but only the extra library
         // gets the game.
         steam_library_list(t.steam(), {t.steam(), library});
         return t.with_game(proton_prefix(library, "3547825417"));
       }},
      {"the Flatpak Steam",
       [](auto& t) {
         return t.with_game(proton_prefix(
             t.home() / ".var/app/com.valvesoftware.Steam/.local/share/Steam", "3100000000"));
       }},
      {"Bottles",
       [](auto& t) {
         return t.with_game(bottle(t.home() / ".local/share/bottles", "Battle.net"),
                            "C:\\Games\\World of Warcraft");
       }},
      {"the Flatpak Bottles",
       [](auto& t) {
         return t.with_game(
             bottle(t.home() / ".var/app/com.usebottles.bottles/data/bottles", "Gaming"));
       }},
  };
  // Each layout runs on an emptied home, and the manager's name is printed with any mismatch.
  for (const Layout& layout : layouts) {
    clear();
    const fs::path addons = layout.lay_out(*this);
    EXPECT_EQ(detected(), text_answer(fs::canonical(addons))) << layout.manager;
  }
}

TEST_F(GamePrefixesTest, DetectAnswersTheFirstPrefixInTheOrderThatHoldsTheGame) {
  // This prefix comes first in the order but holds no game, so detection must pass over it.
  make_wine_prefix(home() / ".wine");  // a prefix without the game comes first
  const fs::path lutris = with_game(make(home() / "Games/battlenet"), x86_root);
  const fs::path steam_game = with_game(proton_prefix(steam(), "3547825417"));
  const fs::path bottled = with_game(bottle(home() / ".local/share/bottles", "Battle.net"));
  EXPECT_EQ(detected(), text_answer(lutris));

  // Removing the answering prefix each time shows the next one in order: Lutris, then Steam, then
  // Bottles.
  fs::remove_all(home() / "Games/battlenet");
  EXPECT_EQ(detected(), text_answer(steam_game));
  fs::remove_all(steam());
  EXPECT_EQ(detected(), text_answer(bottled));

  const fs::path set = with_game(make(elsewhere_ / "set"));
  ::setenv("WINEPREFIX", (elsewhere_ / "set").c_str(), 1);
  with_game(home() / ".wine");
  EXPECT_EQ(detected(), text_answer(set));
}

TEST_F(GamePrefixesTest, ThePickerOpensWhereTheGameIsAndOffersEveryPrefix) {
  // Recomputed on each call so every check sees the current folders and saved settings.
  const auto places = [&] { return folder_picker_places(platform_.platform().games); };
  EXPECT_EQ(places().start, home()) << "no prefix: at home";
  EXPECT_EQ(places().shortcuts, std::vector<fs::path>{});

  const fs::path dot_wine = make(home() / ".wine");
  const fs::path lutris = make(home() / "Games/battlenet");
  const fs::path proton = proton_prefix(steam(), "3547825417");
  EXPECT_EQ(places().start, dot_wine) << "no game: in the first prefix";
  // Shortcuts list every prefix in detection's order, with or without the game.
  EXPECT_EQ(places().shortcuts, (std::vector<fs::path>{dot_wine, lutris, proton}));

  with_game(proton);
  EXPECT_EQ(places().start, proton / "drive_c") << "on the C: drive of the game's prefix";
  // With the game in two prefixes, the start follows the earlier one in the order.
  with_game(lutris);
  EXPECT_EQ(places().start, lutris / "drive_c");

  // The chosen folder, while it is one.
  const fs::path chosen = with_game(proton);
  AppConfig config;
  config.addons_path = chosen.string();
  save(config);
  // A saved AddOns folder that exists is where the picker opens.
  EXPECT_EQ(places().start, chosen);
  config.addons_path = (elsewhere_ / "gone/Interface/AddOns").string();
  save(config);
  // A saved folder that no longer exists falls back to the game's prefix and leaves the shortcuts
  // unchanged.
  EXPECT_EQ(places().start, lutris / "drive_c");
  EXPECT_EQ(places().shortcuts, (std::vector<fs::path>{dot_wine, lutris, proton}));
}

}  // namespace
}  // namespace corvane::testing
