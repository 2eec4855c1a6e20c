#include "platform/linux/sni_pixmap.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A 4 × 4 icon: the top-left 2 × 2 block has one opaque red pixel and three transparent green
// ones; every other pixel is opaque (1, 2, 3).
std::vector<std::uint8_t> four_by_four() {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      if (x < 2 && y < 2) {
        const bool red = x == 0 && y == 0;
        rgba.insert(rgba.end(), {std::uint8_t(red ? 200 : 0), std::uint8_t(red ? 0 : 255), 0,
                                 std::uint8_t(red ? 255 : 0)});
      } else {
        rgba.insert(rgba.end(), {1, 2, 3, 255});
      }
    }
  }
  return rgba;
}

TEST(SniPixmap, KeepsTheOwnSizeAsItIsWithAlphaFirst) {
  const auto rgba = four_by_four();
  const auto pixmaps = sni_pixmaps(Icon{4, 4, rgba}, {4});
  ASSERT_EQ(pixmaps.size(), 1u);
  EXPECT_EQ(pixmaps[0].width, 4);
  ASSERT_EQ(pixmaps[0].argb.size(), 64u);
  EXPECT_EQ(std::vector<int>(pixmaps[0].argb.begin(), pixmaps[0].argb.begin() + 4),
            (std::vector<int>{255, 200, 0, 0}));
  EXPECT_EQ(std::vector<int>(pixmaps[0].argb.end() - 4, pixmaps[0].argb.end()),
            (std::vector<int>{255, 1, 2, 3}));
}

TEST(SniPixmap, ShrinksByAveragingWithTransparentPixelsLendingNoColour) {
  const auto rgba = four_by_four();
  const auto pixmaps = sni_pixmaps(Icon{4, 4, rgba}, {2});
  ASSERT_EQ(pixmaps.size(), 1u);
  ASSERT_EQ(pixmaps[0].argb.size(), 16u);
  // One opaque pixel of four: a quarter alpha, and the red of that pixel alone.
  EXPECT_EQ(std::vector<int>(pixmaps[0].argb.begin(), pixmaps[0].argb.begin() + 4),
            (std::vector<int>{64, 200, 0, 0}));
  EXPECT_EQ(std::vector<int>(pixmaps[0].argb.begin() + 4, pixmaps[0].argb.begin() + 8),
            (std::vector<int>{255, 1, 2, 3}));
}

TEST(SniPixmap, GivesNothingForNoImageOrASizeThatDoesNotDivide) {
  const auto rgba = four_by_four();
  EXPECT_TRUE(sni_pixmaps(Icon{}, {256, 64, 32}).empty());
  EXPECT_TRUE(sni_pixmaps(Icon{4, 4, std::span(rgba).first(60)}, {4}).empty());
  EXPECT_TRUE(sni_pixmaps(Icon{4, 4, rgba}, {3, 8, 0}).empty());
}

}  // namespace
}  // namespace corvane
