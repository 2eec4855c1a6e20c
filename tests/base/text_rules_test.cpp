#include "base/text_rules.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(TextRules, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\r\n\v\f wow \xC2\x85\xC2\xA0"), "wow");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80wow\xE2\x80\xA8\xE2\x80\x8A"),
            "wow");  // U+3000, U+2028, U+200A
  // U+200B (zero width space) and U+FEFF have no White_Space property.
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bwow\xEF\xBB\xBF"), "\xE2\x80\x8Bwow\xEF\xBB\xBF");
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
}

TEST(TextRules, LowerCasesAsciiLettersOnly) {
  EXPECT_EQ(ascii_lower("WoW_Beta \xC3\x84"), "wow_beta \xC3\x84");  // Ä stays
}

TEST(TextRules, SplitsLines) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("a\r\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(split_lines("a\n\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(split_lines("a\r\r\nb\r"),
            (Lines{"a\r", "b\r"}));  // one CR per line end, none without LF
  EXPECT_EQ(split_lines("\n"), (Lines{""}));
}

TEST(TextRules, ReplacesIllFormedUtf8) {
  EXPECT_TRUE(is_valid_utf8("Grüße"));
  EXPECT_FALSE(is_valid_utf8("a\xFF"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8_lossy("a\xE2\x82"), "a\xEF\xBF\xBD");  // a truncated sequence is one replacement
}

}  // namespace
}  // namespace corvane
