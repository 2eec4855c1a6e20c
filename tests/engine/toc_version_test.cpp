#include "engine/toc_version.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace corvane {
namespace {

struct Toc {
  const char* name;
  std::string content;
  std::optional<std::string> version;
};

class TocVersionTest : public ::testing::TestWithParam<Toc> {};

TEST_P(TocVersionTest, FirstNonBlankVersionLine) {
  testing::TempDir addons;
  testing::write_text(addons / "MyAddon" / "MyAddon.toc", GetParam().content);
  EXPECT_EQ(read_toc_version(addons.path(), "MyAddon"), GetParam().version);
}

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

TEST(TocVersion, MissingFileOrFolderInOtherCaseGivesNothing) {
  testing::TempDir addons;
  testing::write_text(addons / "MyAddon" / "MyAddon.toc", "## Version: 1.0\n");
  EXPECT_EQ(read_toc_version(addons.path(), "Absent"), std::nullopt);
  EXPECT_EQ(read_toc_version(addons.path(), "myaddon"), std::nullopt);
  std::filesystem::create_directories(addons / "Folder" / "Folder.toc");  // a folder, not a file
  EXPECT_EQ(read_toc_version(addons.path(), "Folder"), std::nullopt);
}

}  // namespace
}  // namespace corvane
