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

// A size that does not divide the icon's: each pixel takes the parts of the pixels it covers,
// by the share of each that it covers.
TEST(SniPixmap, ShrinksToASizeThatDoesNotDivideByTheAreaEachPixelCovers) {
  const auto rgba = four_by_four();
  const auto pixmaps = sni_pixmaps(Icon{4, 4, rgba}, {3});
  ASSERT_EQ(pixmaps.size(), 1u);
  EXPECT_EQ(pixmaps[0].width, 3);
  ASSERT_EQ(pixmaps[0].argb.size(), 36u);
  // The top-left pixel covers 4/3 × 4/3 pixels: all of the red one (1 of 16/9), the rest
  // transparent.
  EXPECT_EQ(std::vector<int>(pixmaps[0].argb.begin(), pixmaps[0].argb.begin() + 4),
            (std::vector<int>{143, 200, 0, 0}));
  // The middle one covers 2/3 × 2/3 of the transparent corner pixel and as much of three opaque.
  EXPECT_EQ(std::vector<int>(pixmaps[0].argb.begin() + 16, pixmaps[0].argb.begin() + 20),
            (std::vector<int>{191, 1, 2, 3}));
}

// An edge between black and white stays sharp: only the pixel it runs through is grey, by the
// share of it on each side.
TEST(SniPixmap, KeepsAnEdgeWithinOnePixel) {
  constexpr int side = 12;
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const std::uint8_t value = x < 5 ? 0 : 255;
      rgba.insert(rgba.end(), {value, value, value, 255});
    }
  const struct {
    int size;
    std::vector<int> row;  // the red of each pixel of the first row
  } cases[] = {
      {4, {0, 85, 255, 255}},
      {5, {0, 0, 234, 255, 255}},
      {7, {0, 0, 21, 255, 255, 255, 255}},
  };
  for (const auto& [size, row] : cases) {
    SCOPED_TRACE(size);
    const auto pixmaps = sni_pixmaps(Icon{side, side, rgba}, {size});
    ASSERT_EQ(pixmaps.size(), 1u);
    std::vector<int> red;
    for (int x = 0; x < size; ++x) red.push_back(pixmaps[0].argb[std::size_t(x) * 4 + 1]);
    EXPECT_EQ(red, row);
  }
}

TEST(SniPixmap, GivesNothingForNoImageOrASizeItCannotDrawSharply) {
  const auto rgba = four_by_four();
  EXPECT_TRUE(sni_pixmaps(Icon{}, {256, 64, 32}).empty());
  EXPECT_TRUE(sni_pixmaps(Icon{4, 4, std::span(rgba).first(60)}, {4}).empty());
  EXPECT_TRUE(sni_pixmaps(Icon{2, 8, rgba}, {2}).empty()) << "not square";
  EXPECT_TRUE(sni_pixmaps(Icon{4, 4, rgba}, {5, 8, 0, -2}).empty()) << "larger than the icon";
}

}  // namespace
}  // namespace corvane
