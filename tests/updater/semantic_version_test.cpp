// Semantic versions: what parses, and the order releases are compared in.
#include "updater/semantic_version.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A failed parse is reported as a test failure, but a default SemanticVersion is still returned so
// that the calling comparison can run.
SemanticVersion v(std::string_view text) {
  auto parsed = parse_semantic_version(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(SemanticVersion{});
}

// Pre-release and build are split on dots, and the build keeps "007" as text with its leading
// zeros.
TEST(SemanticVersion, ReadsCorePreReleaseAndBuild) {
  const SemanticVersion version = v("1.20.3-beta.2+build.007");
  EXPECT_EQ(version.major, 1u);
  EXPECT_EQ(version.minor, 20u);
  EXPECT_EQ(version.patch, 3u);
  EXPECT_EQ(version.pre_release, (std::vector<std::string>{"beta", "2"}));
  EXPECT_EQ(version.build, (std::vector<std::string>{"build", "007"}));
}

// Refused: fewer or more than three core parts, a v prefix, surrounding spaces, leading zeros in a
// core number or a numeric pre-release, an empty pre-release, build or identifier, a second plus,
// an underscore, a negative part, and a number too large for its field.
TEST(SemanticVersion, RefusesWhatIsNotASemanticVersion) {
  for (std::string_view text : {"", "1", "1.0", "1.0.7.1", "v1.0.7", " 1.0.7", "1.0.7 ", "01.0.7",
                                "1.0.07", "1.0.7-", "1.0.7-beta..1", "1.0.7-01", "1.0.7+",
                                "1.0.7+a+b", "1.0.7-be_ta", "1.-1.0", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << text;
  }
}

struct Ordered {
  std::string_view lower;
  std::string_view higher;
};

class SemanticOrder : public ::testing::TestWithParam<Ordered> {};

// Both operators are checked so that < and > agree for each pair.
TEST_P(SemanticOrder, LowerComesBeforeHigher) {
  EXPECT_LT(v(GetParam().lower), v(GetParam().higher));
  EXPECT_GT(v(GetParam().higher), v(GetParam().lower));
}

// The pairs cover numeric rather than textual comparison (9 before 10), a pre-release before its
// release, a shorter identifier list first, numbers before words, ASCII order ("Beta" before
// "beta"), and build metadata that still orders (none first, 2 before 10, 9 before a).
INSTANTIATE_TEST_SUITE_P(
    Pairs, SemanticOrder,
    ::testing::Values(
        Ordered{"1.0.7", "1.0.8"}, Ordered{"1.0.9", "1.0.10"}, Ordered{"1.9.0", "1.10.0"},
        Ordered{"1.99.99", "2.0.0"}, Ordered{"1.0.7", "1.0.8-beta"}, Ordered{"1.0.7-beta", "1.0.7"},
        Ordered{"1.0.0-alpha", "1.0.0-alpha.1"}, Ordered{"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        Ordered{"1.0.0-alpha.beta", "1.0.0-beta"}, Ordered{"1.0.0-beta.2", "1.0.0-beta.11"},
        Ordered{"1.0.0-beta.11", "1.0.0-rc.1"}, Ordered{"1.0.0-rc.1", "1.0.0"},
        Ordered{"1.0.0-Beta", "1.0.0-beta"}, Ordered{"1.0.7", "1.0.7+1"},
        Ordered{"1.0.7+2", "1.0.7+10"}, Ordered{"1.0.7+9", "1.0.7+a"},
        Ordered{"1.0.7-rc.1+z", "1.0.7"}));

// Equality through <=> includes identical pre-release and build parts.
TEST(SemanticVersion, EqualVersionsAreEqual) {
  EXPECT_EQ(v("1.0.7") <=> v("1.0.7"), std::strong_ordering::equal);
  EXPECT_EQ(v("1.0.7-beta.1+x") <=> v("1.0.7-beta.1+x"), std::strong_ordering::equal);
}

}  // namespace
}  // namespace corvane
