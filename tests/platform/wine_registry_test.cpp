/*
 * Checks wine_registry_text, which reads one named value of one key from the text of a Wine
 * registry file and returns it as UTF-8 text. It returns nothing when the key or value is absent
 * or the value is not a text type. A parameterised suite covers the value forms, and a last test
 * covers key matching.
 */
#include "platform/linux/wine_registry.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

constexpr std::string_view key = "SOFTWARE\\WOW6432Node\\Blizzard Entertainment\\World of Warcraft";

// Wraps the lines in a file whose parent key and subkey each carry their own InstallPath, so a
// result taken from either instead of the named key shows up as C:\Wrong or C:\Sub.
std::string file_with(std::string_view lines) {
  return "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
         "[Software\\\\Wow6432Node\\\\Blizzard Entertainment] 1700000000\n"
         "\"InstallPath\"=\"C:\\\\Wrong\"\n\n"
         "[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft] 1700000000\n"
         "#time=1da0000000000000\n" +
         std::string(lines) +
         "\n\n[Software\\\\Wow6432Node\\\\Blizzard Entertainment\\\\World of Warcraft\\\\Sub] 1\n"
         "\"InstallPath\"=\"C:\\\\Sub\"\n";
}

struct Case {
  std::string_view name;
  std::string_view lines;
  std::optional<std::string> text;
};

// Lets gtest show a failing case by its name.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class WineRegistryText : public ::testing::TestWithParam<Case> {};

TEST_P(WineRegistryText, ReadsTheValueAsWindowsWould) {
  EXPECT_EQ(wine_registry_text(file_with(GetParam().lines), key, "InstallPath"), GetParam().text);
}

// In the escapes case \x takes at most four hex digits, so \x1f600 is U+1F60 (bytes e1 bd a0) then
// a plain 0, and \101 is octal for A; a lone surrogate half becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    WineRegistry, WineRegistryText,
    ::testing::Values(
        Case{"plain", R"("InstallPath"="C:\\Program Files (x86)\\World of Warcraft\\")",
             "C:\\Program Files (x86)\\World of Warcraft\\"},
        Case{"value name in another case", R"("installpath"="C:\\WoW")", "C:\\WoW"},
        Case{"escapes", R"("InstallPath"="C:\\W\x00f6rld \"q\"\t\101\x1f600")",
             "C:\\Wörld \"q\"\tA\xe1\xbd\xa0"
             "0"},
        Case{"surrogate pair and a lone half", R"("InstallPath"="\xd83d\xde00-\xd800")",
             "\xf0\x9f\x98\x80-\xef\xbf\xbd"},
        Case{"expandable, not expanded", R"("InstallPath"=str(2):"%ProgramFiles%\\WoW")",
             "%ProgramFiles%\\WoW"},
        Case{"multi-string joined by line feeds", R"("InstallPath"=str(7):"C:\\A\0C:\\B\0")",
             "C:\\A\nC:\\B"},
        Case{"trailing NULs removed", R"("InstallPath"="C:\\A\0\0")", "C:\\A"},
        Case{"hex text over two lines",
             "\"InstallPath\"=hex(1):43,00,3a,00,5c,00,\\\n  57,00,6f,00,57,00,00,00", "C:\\WoW"},
        Case{"dword is not text", R"("InstallPath"=dword:00000001)", std::nullopt},
        Case{"binary is not text", R"("InstallPath"=hex:43,00)", std::nullopt},
        Case{"missing value", R"("GamePath"="C:\\WoW")", std::nullopt},
        Case{"last definition wins", "\"InstallPath\"=\"C:\\\\A\"\n\"InstallPath\"=\"C:\\\\B\"",
             "C:\\B"}));

// Key names match in any letter case, and CRLF line ends are accepted.
TEST(WineRegistry, KeyNamesCompareWithoutLetterCase) {
  const std::string file =
      "[software\\\\wow6432node\\\\blizzard entertainment\\\\world of warcraft] 1\r\n"
      "\"InstallPath\"=\"C:\\\\WoW\"\r\n";
  EXPECT_EQ(wine_registry_text(file, key, "InstallPath"), "C:\\WoW");
  EXPECT_EQ(wine_registry_text(file, "Software\\Other", "InstallPath"), std::nullopt);
  EXPECT_EQ(wine_registry_text("", key, "InstallPath"), std::nullopt);
}

}  // namespace
}  // namespace corvane
