/*
 * Checks that steam_library_folders turns the text of a Steam library list into the library
 * folders it names, in the order the file gives them. One test feeds the nested form, where each
 * numbered block holds a "path" beside other keys. The other feeds the flat older form and files
 * that are misplaced, cut short or empty, where only what is complete is returned.
 */
#include "platform/linux/steam_library_folders.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Folders = std::vector<std::string>;

TEST(SteamLibraryFolders, EveryLibraryInTheFormSteamWritesNow) {
  const std::string file =
      "\"libraryfolders\"\n{\n"
      "\t\"0\"\n\t{\n"
      "\t\t\"path\"\t\t\"/home/ann/.local/share/Steam\"\n"
      "\t\t\"label\"\t\t\"\"\n"
      "\t\t\"contentid\"\t\t\"5428183712309424171\"\n"
      "\t\t\"totalsize\"\t\t\"0\"\n"
      "\t\t\"update_clean_bytes_tally\"\t\t\"2684354560\"\n"
      "\t\t\"time_last_update_verified\"\t\t\"1700000000\"\n"
      "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"456123789\"\n\t\t}\n"
      "\t}\n"
      "\t\"1\"\n\t{\n"
      "\t\t\"path\"\t\t\"/mnt/games/Steam \\\"Library\\\" \\\\ 2\"\n"
      "\t\t\"label\"\t\t\"Games\"\n"
      "\t\t\"contentid\"\t\t\"8210312314221512353\"\n"
      "\t\t\"totalsize\"\t\t\"1000203087872\"\n"
      "\t\t\"apps\"\n\t\t{\n\t\t}\n"
      "\t}\n"
      "}\n";
  // The size, id and apps entries add nothing; only each block's "path" is kept.
  EXPECT_EQ(steam_library_folders(file),
            (Folders{"/home/ann/.local/share/Steam", "/mnt/games/Steam \"Library\" \\ 2"}));
}

TEST(SteamLibraryFolders, TheOlderFormAndBrokenFiles) {
  // In the older form a numbered key's string value is the path itself; the non-numeric keys
  // beside it are passed over.
  EXPECT_EQ(steam_library_folders("\"LibraryFolders\"\n{\n"
                                  "\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n"
                                  "\t\"ContentStatsID\"\t\t\"-5428183712309424171\"\n"
                                  "\t\"1\"\t\t\"/mnt/games/SteamLibrary\"\n"
                                  "}\n"),
            Folders{"/mnt/games/SteamLibrary"});
  // A "path" deeper down, or of a key that is no library's number, names no library.
  EXPECT_EQ(steam_library_folders("\"libraryfolders\" { \"0\" { \"apps\" { \"path\" \"/a\" } }"
                                  " \"contentstatsid\" { \"path\" \"/b\" } }"),
            Folders{});
  // Text cut off inside library 1's path still yields library 0, whose block closed before the
  // break.
  EXPECT_EQ(steam_library_folders("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/a\"\n"
                                  "\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/b"),
            Folders{"/a"});
  // Empty text, like text holding only a comment, names no library instead of failing.
  EXPECT_EQ(steam_library_folders(""), Folders{});
  EXPECT_EQ(steam_library_folders("// nothing but a comment\n"), Folders{});
}

}  // namespace
}  // namespace corvane
