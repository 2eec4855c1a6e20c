/*
 * Checks read_toc_version, which finds an add-on's .toc file below an AddOns directory and returns
 * the value of its first usable Version line, or nullopt. TocVersionTest writes the same content
 * under a Retail flavor file and under a plain file, to check the rules for reading lines.
 * TocFileTest lays out several files at once to check which file each game family picks, including
 * letter case on disk and the order among spellings. The last test covers directories that carry a
 * toc file's name. Each case writes into its own TempDir, so no files are shared between cases.
 */
#include "engine/toc_version.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct Toc {
  const char* name;
  std::string content;
  // nullopt means neither game should find a version in this content.
  std::optional<std::string> version;
};

void PrintTo(const Toc& toc, std::ostream* out) {
  *out << toc.name;
}

class TocVersionTest : public ::testing::TestWithParam<Toc> {};

// The same rules read the Retail client's flavor file and the plain file of WoW: Forever.
TEST_P(TocVersionTest, FirstNonBlankVersionLine) {
  // Two directories, because each game looks for a different file name, and one directory each
  // keeps the other game's file out of the lookup.
  testing::TempDir retail;
  testing::TempDir forever;
  testing::write_text(retail / "MyAddon" / "MyAddon_Mainline.toc", GetParam().content);
  testing::write_text(forever / "MyAddon" / "MyAddon.toc", GetParam().content);
  // Retail reads the _Mainline file and Forever the plain one; both must give the same value from
  // the same content.
  EXPECT_EQ(read_toc_version(retail.path(), "MyAddon", GameKind::retail), GetParam().version);
  EXPECT_EQ(read_toc_version(forever.path(), "MyAddon", GameKind::forever), GetParam().version);
}

// Values are trimmed, including Unicode no-break and ideographic spaces, while inner spaces stay;
// the key must start the line and match case; a byte order mark hides only the first line; and a
// file that is not valid UTF-8 gives no version even when an earlier line has one.
INSTANTIATE_TEST_SUITE_P(
    Files, TocVersionTest,
    ::testing::Values(
        Toc{"plain", "## Interface: 110000\n## Title: Mine\n## Version: 1.4\n", "1.4"},
        Toc{"crlf_and_padding", "## Version:   2.0 \t\r\n", "2.0"},
        Toc{"no_space_after_colon", "## Version:2.0", "2.0"},
        Toc{"blank_line_passed_over", "## Version:    \n## Version: 2.0\n## Version: 3.0\n", "2.0"},
        Toc{"unicode_space_trimmed",
            "## Version:\xC2\xA0"
            "1.2\xE3\x80\x80\n",
            "1.2"},
        Toc{"inner_spaces_kept", "## Version: 1.2 beta\n", "1.2 beta"},
        Toc{"other_letter_case", "## version: 1.0\n", std::nullopt},
        Toc{"preceded_by_spaces", "  ## Version: 1.0\n", std::nullopt},
        Toc{"byte_order_mark_on_first_line", "\xEF\xBB\xBF## Version: 1.0\n", std::nullopt},
        Toc{"byte_order_mark_then_later_line", "\xEF\xBB\xBF## Version: 1.0\n## Version: 1.1\n",
            "1.1"},
        Toc{"not_utf8", "## Version: 1.0\n## Notes: \xFF\n", std::nullopt},
        Toc{"no_version_line", "## Title: Mine\n", std::nullopt}, Toc{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds a toc whose only Version line carries the given value, so each layout's expected value
// shows which file it came from.
std::string version_file(std::string_view version) {
  return "## Interface: 110002\n## Title: Pack\n## Version: " + std::string(version) + "\n";
}

// Which file each family reads, in the layouts that add-ons ship: what is on disk below the
// AddOns folder, the folder name as the catalogue spells it, and the version each game reads.
struct Layout {
  const char* name;
  std::map<std::string, std::string> files;
  const char* folder;
  // Expected from every Retail kind, just as forever is expected from every Forever kind; nullopt
  // means nothing is found.
  std::optional<std::string> retail;
  std::optional<std::string> forever;
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

class TocFileTest : public ::testing::TestWithParam<Layout> {};

// The three Retail kinds must agree, and so must the three Forever kinds, so one expectation per
// family covers all six.
TEST_P(TocFileTest, EachFamilyReadsTheFileItsClientLoads) {
  const Layout& layout = GetParam();
  testing::TempDir addons;
  for (const auto& [path, content] : layout.files) testing::write_text(addons / path, content);
  for (GameKind kind : {GameKind::retail, GameKind::retail_ptr, GameKind::retail_beta})
    EXPECT_EQ(read_toc_version(addons.path(), layout.folder, kind), layout.retail);
  for (GameKind kind : {GameKind::forever, GameKind::forever_beta, GameKind::forever_ptr})
    EXPECT_EQ(read_toc_version(addons.path(), layout.folder, kind), layout.forever);
}

// Retail tries Name_Mainline.toc, then Name-Mainline.toc, then Name.toc, and Forever reads only
// Name.toc; classic flavor files are ignored by both. A Mainline file that gives no version still
// ends the Retail search. Folder and file names match in any letter case, with the exact spelling
// tried before the others in byte order.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TocFileTest,
    ::testing::Values(
        Layout{"mainline_only",
               {{"DBM-Core/DBM-Core_Mainline.toc", version_file("11.0.5")},
                {"DBM-Core/DBM-Core.lua", "-- core"}},
               "DBM-Core",
               "11.0.5",
               std::nullopt},
        Layout{"mainline_and_plain_disagree",
               {{"NDui/NDui_Mainline.toc", version_file("9.5.5")},
                {"NDui/NDui.toc", version_file("9.5.0")}},
               "NDui",
               "9.5.5",
               "9.5.0"},
        Layout{"hyphen_mainline_only",
               {{"ElvUI/ElvUI-Mainline.toc", version_file("13.74")}},
               "ElvUI",
               "13.74",
               std::nullopt},
        Layout{"underscore_before_hyphen",
               {{"Pack/Pack-Mainline.toc", version_file("1.0")},
                {"Pack/Pack_Mainline.toc", version_file("2.0")},
                {"Pack/Pack.toc", version_file("3.0")}},
               "Pack",
               "2.0",
               "3.0"},
        Layout{"hyphen_before_plain",
               {{"Pack/Pack-Mainline.toc", version_file("1.0")},
                {"Pack/Pack.toc", version_file("3.0")}},
               "Pack",
               "1.0",
               "3.0"},
        Layout{"classic_flavors_only",
               {{"Pack/Pack_Vanilla.toc", version_file("1.0")},
                {"Pack/Pack_Wrath.toc", version_file("1.0")},
                {"Pack/Pack-Classic.toc", version_file("1.0")}},
               "Pack",
               std::nullopt,
               std::nullopt},
        Layout{"classic_flavors_and_plain",
               {{"Pack/Pack_Vanilla.toc", version_file("1.0")},
                {"Pack/Pack_Wrath.toc", version_file("1.0")},
                {"Pack/Pack.toc", version_file("3.0")}},
               "Pack",
               "3.0",
               "3.0"},
        // The client loads the flavor file, so the plain file's version is not the installed one.
        Layout{"mainline_without_a_version",
               {{"Pack/Pack_Mainline.toc", "## Title: Pack\n## Version:   \n"},
                {"Pack/Pack.toc", version_file("3.0")}},
               "Pack",
               std::nullopt,
               "3.0"},
        Layout{"mainline_not_utf8",
               {{"Pack/Pack_Mainline.toc", "## Version: 2.0\n## Notes: \xFF\n"},
                {"Pack/Pack.toc", version_file("3.0")}},
               "Pack",
               std::nullopt,
               "3.0"},
        Layout{"letter_case_on_disk",
               {{"dbm-core/DBM-Core_Mainline.TOC", version_file("11.0.5")},
                {"dbm-core/dbm-core.toc", version_file("11.0.0")}},
               "DBM-Core",
               "11.0.5",
               "11.0.0"},
        // 'M' sorts before 'm': the first spelling in byte order is the one found.
        Layout{"first_spelling_in_byte_order",
               {{"myaddon/MyAddon_Mainline.toc", version_file("2.0")},
                {"MYADDON/MYADDON_MAINLINE.TOC", version_file("1.0")},
                {"MYADDON/myaddon_mainline.toc", version_file("3.0")}},
               "MyAddon",
               "1.0",
               std::nullopt},
        Layout{"exact_spelling_first",
               {{"MyAddon/MyAddon_Mainline.toc", version_file("2.0")},
                {"MYADDON/MYADDON_MAINLINE.TOC", version_file("1.0")}},
               "MyAddon",
               "2.0",
               std::nullopt},
        Layout{"other_addon_folder",
               {{"Other/Other.toc", version_file("1.0")}},
               "Absent",
               std::nullopt,
               std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory carrying a toc file's name is passed over: Retail falls through to Pack.toc, and a
// folder whose only toc is a directory gives nullopt for both families.
TEST(TocVersion, AFolderInPlaceOfTheFileIsPassedOver) {
  testing::TempDir addons;
  fs::create_directories(addons / "Pack" / "Pack_Mainline.toc");
  testing::write_text(addons / "Pack" / "Pack.toc", version_file("3.0"));
  EXPECT_EQ(read_toc_version(addons.path(), "Pack", GameKind::retail), "3.0");
  fs::create_directories(addons / "Folder" / "Folder.toc");
  EXPECT_EQ(read_toc_version(addons.path(), "Folder", GameKind::retail), std::nullopt);
  EXPECT_EQ(read_toc_version(addons.path(), "Folder", GameKind::forever), std::nullopt);
}

}  // namespace
}  // namespace corvane
