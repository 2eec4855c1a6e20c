#include "platform/linux/lutris_game_file.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A game file as Lutris writes it (PyYAML's safe_dump: sorted keys, two-space indent, long
// scalars folded at 80 columns, non-ASCII text double-quoted with escapes).
std::string game_file(std::string_view game_section) {
  // The given lines open the game section, and the top-level keys after them close it.
  return "game:\n" + std::string(game_section) +
         "game_slug: battlenet\nname: Battle.net\nrunner: wine\nslug: battlenet\nsystem: {}\n"
         "wine:\n  version: lutris-GE-Proton8-26-x86_64\n";
}

TEST(LutrisGameFile, ThePrefixInEachFormPyYamlWrites) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {game_file("  arch: win64\n"
                 "  exe: /home/ann/Games/battlenet/drive_c/Program Files (x86)/Battle.net/"
                 "Battle.net\n    Launcher.exe\n"
                 "  prefix: /home/ann/Games/battlenet\n"),
       "/home/ann/Games/battlenet"},
      {game_file("  prefix: /media/ann/Spiele Platte/Lange Namen/Noch ein sehr langer "
                 "Ordnername/World\n    of Warcraft Prefix\n"),
       "/media/ann/Spiele Platte/Lange Namen/Noch ein sehr langer Ordnername/World of Warcraft "
       "Prefix"},
      {game_file("  prefix: '/home/ann/Games/a: b'\n"), "/home/ann/Games/a: b"},
      {game_file("  prefix: '/home/ann/it''s: here'\n"), "/home/ann/it's: here"},
      {game_file("  prefix: /home/ann/Games/it's\n"), "/home/ann/Games/it's"},
      {game_file("  prefix: \"/home/ann/Games/W\\xF6rld\"\n"), "/home/ann/Games/W\u00f6rld"},
      {game_file("  prefix: \"/home/ann/W\\xF6rld Long Long Long Long Long Long Long Long Long "
                 "Long Long\\\n    \\ Long Long Long Long\"\n"),
       "/home/ann/W\u00f6rld Long Long Long Long Long Long Long Long Long Long Long Long Long "
       "Long Long"},
      {game_file("  prefix: \"/home/ann/\\u65E5\\u672C \\U0001F3AE\"\n"),
       "/home/ann/\u65e5\u672c \U0001f3ae"},
      {game_file("  prefix: ~/Games/x\n"), "~/Games/x"},
      // Named by none, or by nothing.
      {game_file("  arch: win64\n  exe: /home/ann/Games/battlenet/Battle.net.exe\n"), std::nullopt},
      {game_file("  prefix: ''\n"), std::nullopt},
      {game_file("  prefix:\n"), std::nullopt},
      {game_file("  prefix: null\n"), std::nullopt},
      {"game: {}\nwine:\n  prefix: /home/ann/wrong\n", std::nullopt},
      {"system:\n  prefix: /home/ann/wrong\n", std::nullopt},
      {game_file("  prefix: \"/home/ann/broken\n"), std::nullopt},
      {"", std::nullopt},
  };
  // The file's text is streamed with a failing check so that the failing case can be seen.
  for (const auto& [file, prefix] : cases) EXPECT_EQ(lutris_game_prefix(file), prefix) << file;
}

TEST(LutrisGameFile, OnlyTheGameSectionsOwnKeyCounts) {
  // The deeper-indented prefix under args is not the section's own key; the one at the section's
  // own indent is.
  EXPECT_EQ(lutris_game_prefix("game:\n  args:\n    prefix: /nested\n  prefix: /home/ann/p\n"),
            "/home/ann/p");
  // A key that only begins with "prefix" does not count.
  EXPECT_EQ(lutris_game_prefix("game:\n  prefixes: /other\n  arch: win64\n"), std::nullopt);
  // The top-level "name: y" ends the game section, so the indented prefix after it belongs to no
  // section read here.
  EXPECT_EQ(lutris_game_prefix("game:\n  exe: /x\nname: y\n  prefix: /after\n"), std::nullopt);
  // A comment line and a blank line are skipped, and the trailing " # the prefix" is not part of
  // the value.
  EXPECT_EQ(lutris_game_prefix("# made by hand\ngame:\n\n  prefix: /home/ann/p # the prefix\n"),
            "/home/ann/p");
}

}  // namespace
}  // namespace corvane
