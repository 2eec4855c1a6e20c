/*
 * Checks the game-kind table and the parsers that tell which game an installation folder holds.
 * One table, in enum order, pins each kind's index, key, display name, family and default switch.
 * Parameter cases pair a product code with a version string for flavour_of. parse_build_info and
 * read_flavor_info are fed literal texts in the launcher's and game's table formats.
 */
#include "games/game_kind.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(GameKind, KeysNamesFamiliesAndDefaults) {
  struct Row {
    GameKind kind;
    const char* key;
    const char* name;
    bool forever;
    bool on;
  };
  // Row order must follow kind_index, from retail at 0 to forever_ptr at 6. A kind inserted in the
  // enum needs its row inserted at the same place.
  const Row rows[] = {
      {GameKind::retail, "retail", "Retail", false, true},
      {GameKind::retail_ptr, "retail_ptr", "Retail PTR", false, false},
      {GameKind::retail_ptr2, "retail_ptr2", "Retail PTR 2", false, false},
      {GameKind::retail_beta, "retail_beta", "Retail Beta", false, false},
      {GameKind::forever, "forever", "WoW: Forever", true, true},
      {GameKind::forever_beta, "forever_beta", "WoW: Forever Beta", true, true},
      {GameKind::forever_ptr, "forever_ptr", "WoW: Forever PTR", true, false},
  };
  int index = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(kind_index(row.kind), index++);
    EXPECT_EQ(kind_key(row.kind), row.key);
    EXPECT_EQ(display_name(row.kind), row.name);
    EXPECT_EQ(is_forever_family(row.kind), row.forever) << row.key;
    EXPECT_EQ(on_by_default(row.kind), row.on) << row.key;
  }
}

struct FlavourCase {
  const char* code;
  const char* version;
  std::optional<GameKind> kind;
};

// gtest calls this to print a parameter in failure messages and test names; without it the struct
// would be shown as raw bytes.
void PrintTo(const FlavourCase& c, std::ostream* os) {
  *os << '"' << c.code << "\" \"" << c.version << '"';
}

class FlavourOf : public ::testing::TestWithParam<FlavourCase> {};

TEST_P(FlavourOf, MapsCodeAndVersionToKind) {
  EXPECT_EQ(flavour_of(GetParam().code, GetParam().version), GetParam().kind)
      << "'" << GetParam().code << "' '" << GetParam().version << "'";
}

// Codes match ignoring case and padding around them. wowf, camelot and forever codes fall in the
// forever family, and odd ones such as wowfx or myforever land in forever_ptr. An unknown code
// such as wow_classic gives nothing. A version with major 1 and minor 60 or more turns retail or
// empty codes into forever_ptr and a beta code into forever_beta. Parts may carry spaces, a plus
// sign or leading zeros. A sign-only, negative, suffixed or over-4294967295 minor is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlavourOf,
    ::testing::Values(
        FlavourCase{"wow", "", GameKind::retail}, FlavourCase{"WoW ", "11.0.2", GameKind::retail},
        FlavourCase{"wowt", "", GameKind::retail_ptr},
        FlavourCase{"wowxptr", "", GameKind::retail_ptr2},
        FlavourCase{"wow_beta", "", GameKind::retail_beta},
        FlavourCase{"wow_classic", "1.15.4", std::nullopt}, FlavourCase{"", "", std::nullopt},
        FlavourCase{"wowf", "", GameKind::forever}, FlavourCase{"WOWF", "", GameKind::forever},
        FlavourCase{"\xC2\xA0wowf\xE3\x80\x80", "", GameKind::forever},
        FlavourCase{"wowf_beta", "", GameKind::forever_beta},
        FlavourCase{"wowfx", "", GameKind::forever_ptr},
        FlavourCase{"xcamelotx", "", GameKind::forever_ptr},
        FlavourCase{"camelot_beta", "", GameKind::forever_beta},
        FlavourCase{"myforever", "", GameKind::forever_ptr},
        FlavourCase{"wow", "1.60.1", GameKind::forever_ptr},
        FlavourCase{"wow", "1.59", GameKind::retail}, FlavourCase{"wow", "1", GameKind::retail},
        FlavourCase{"wow", "+1.+60", GameKind::forever_ptr},
        FlavourCase{"wow", "1.-60", GameKind::retail},
        FlavourCase{"wow", " 1 . 60 ", GameKind::forever_ptr},
        FlavourCase{"wow", "01.0060", GameKind::forever_ptr},
        FlavourCase{"wow", "1.4294967296", GameKind::retail},
        FlavourCase{"wow", "1.4294967295", GameKind::forever_ptr},
        FlavourCase{"wow", "1.+", GameKind::retail}, FlavourCase{"wow", "1.60a", GameKind::retail},
        FlavourCase{"wow", "2.60", GameKind::retail},
        FlavourCase{"wow_beta", "1.60", GameKind::forever_beta},
        FlavourCase{"", "1.60", GameKind::forever_ptr}));

// Header cells are trimmed and named by the text before '!'. A table needs both Product and
// Version columns and yields one product-to-version pair per complete row. CRLF line ends are
// accepted.
TEST(ParseBuildInfo, ReadsProductVersionsFromTheTable) {
  using Map = std::unordered_map<std::string, std::string>;
  EXPECT_EQ(parse_build_info("Branch!STRING:0|Version!STRING:0|Product!STRING:0\r\n"
                             "eu|1.2.3|wow\r\n"),
            (Map{{"wow", "1.2.3"}}));
  EXPECT_EQ(parse_build_info(" Product!S | Version!S \n wowt | 11.1 \n|9|\nwow|\nwowt|11.2\n"),
            (Map{{"wowt", "11.2"}}));  // blank cells and short rows skipped; the later row wins
  // Without a Product column nothing is read, even though the row is complete.
  EXPECT_EQ(parse_build_info("Branch|Version\neu|1.0"), Map{});
  EXPECT_EQ(parse_build_info(""), Map{});
  EXPECT_EQ(parse_build_info("product|version\nwow|1.0"),
            Map{});  // column names are case-sensitive
  EXPECT_EQ(parse_build_info("Version|Version|Product\n1|2|wow"),
            (Map{{"wow", "1"}}));  // first column wins
  EXPECT_EQ(parse_build_info("Version|Product\n1.0|wow!x"),
            (Map{{"wow!x", "1.0"}}));  // rows are not cut at "!"
}

// The code is read from the first non-blank line after the header, at the Product Flavor column's
// position; later rows are ignored, as the WoWT case shows.
TEST(ReadFlavorInfo, TakesTheRowBelowTheGamesHeaderLine) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      // As the game writes it, with either line end, with or without a last line feed.
      {"Product Flavor!STRING:0\nwow\n", "wow"},
      {"Product Flavor!STRING:0\r\nwowt\r\n", "wowt"},
      {"Product Flavor!STRING:0\nwow_beta", "wow_beta"},
      {"Product Flavor!STRING:0\r\nwowf_beta", "wowf_beta"},
      // Blank lines are passed over; the cell is trimmed and keeps its case.
      {"\n Product Flavor!STRING:0 \n\n  \n  WoWT  \nwow\n", "WoWT"},
      {"Region!STRING:0|Product Flavor!STRING:0\nus| wowxptr \n", "wowxptr"},
      // A header without a row, without the column, or a row without its cell: nothing.
      {"Product Flavor!STRING:0\n", std::nullopt},
      {"Product Flavor!STRING:0\r\n \r\n", std::nullopt},
      {"Product!STRING:0\nwow\n", std::nullopt},
      {"product flavor!STRING:0\nwow\n", std::nullopt},
      {"Region!STRING:0|Product Flavor!STRING:0\nus\n", std::nullopt},
      {"Region!STRING:0|Product Flavor!STRING:0\nus|  \n", std::nullopt},
      // Not a header unless every cell carries a type suffix: the line itself is the code.
      {"Product Flavor|Region!STRING:0\nwow\n", "Product Flavor|Region!STRING:0"},
      {"Product Flavor\nwow\n", "Product Flavor"},
  };
  // The text is streamed on failure because the pair alone does not say which case broke.
  for (const auto& [text, code] : cases) EXPECT_EQ(read_flavor_info(text), code) << text;
}

// Without a header, the first line with non-space content is the code, trimmed of spaces, tabs and
// CR but keeping its case; whitespace-only text gives nothing.
TEST(ReadFlavorInfo, TakesTheFirstNonBlankLineOfAFileWithoutHeader) {
  EXPECT_EQ(read_flavor_info("\n  \r\n  wow_beta  \nwow"), "wow_beta");
  EXPECT_EQ(read_flavor_info("WoWT\r\n"), "WoWT");
  EXPECT_EQ(read_flavor_info("  \n\n \t"), std::nullopt);
  EXPECT_EQ(read_flavor_info(""), std::nullopt);
}

}  // namespace
}  // namespace corvane
