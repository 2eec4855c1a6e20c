#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "builtin/builtin_config.hpp"

namespace corvane {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

constexpr Rgba background{0x0d, 0x11, 0x17, 0xff};
constexpr Rgba accent{0x00, 0xe5, 0xee, 0xff};

Rgba pixel(const Icon& icon, int x, int y) {
  const std::size_t at = (std::size_t(y) * icon.width + x) * 4;
  return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
}

class DefaultIcon : public ::testing::Test {
 protected:
  const BuiltinConfig config = assemble_builtins(embedded_assets());
  const Icon& icon = config.default_icon;
};

TEST_F(DefaultIcon, IsA256SquareOfOpaqueRgba) {
  ASSERT_EQ(icon.width, 256);
  ASSERT_EQ(icon.height, 256);
  ASSERT_EQ(icon.rgba.size(), 262144u);
  for (std::size_t at = 3; at < icon.rgba.size(); at += 4) ASSERT_EQ(icon.rgba[at], 0xff) << at;
}

TEST_F(DefaultIcon, DrawsTheFrameOnTheDarkGround) {
  // (x, y) and the colour there: the corners and the margin outside the frame, the band of the
  // frame on all four sides, the ground between the frame and the mark.
  const struct {
    int x, y;
    Rgba colour;
  } cases[] = {
      {0, 0, background},   {255, 0, background},   {0, 255, background},  {255, 255, background},
      {6, 128, background}, {128, 6, background},   {20, 128, accent},     {235, 128, accent},
      {128, 20, accent},    {128, 235, accent},     {13, 13, accent},      {242, 242, accent},
      {40, 40, background}, {215, 215, background}, {128, 40, background}, {128, 215, background},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
    EXPECT_EQ(pixel(icon, c.x, c.y), c.colour);
  }
}

TEST_F(DefaultIcon, CarriesTheMarkInTheMiddle) {
  // The mark is cyan on the ground and centred: it reaches into each half of the middle region.
  int left = 0, right = 0, top = 0, bottom = 0;
  for (int y = 64; y < 192; ++y)
    for (int x = 64; x < 192; ++x)
      if (pixel(icon, x, y) == accent) {
        (x < 128 ? left : right) += 1;
        (y < 128 ? top : bottom) += 1;
      }
  EXPECT_GT(left, 500);
  EXPECT_GT(right, 500);
  EXPECT_GT(top, 500);
  EXPECT_GT(bottom, 500);
}

// The theme's PNGs: the width and height fields of each file's header chunk.
TEST(ThemeIcons, AreDrawnAtTheirSizes) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    std::ifstream png(
        fmt::format("{0}/{1}x{1}/apps/com.corvane.updater.png", CORVANE_ICON_THEME_DIR, size),
        std::ios::binary);
    std::array<unsigned char, 24> head{};
    ASSERT_TRUE(png.read(reinterpret_cast<char*>(head.data()), head.size()));
    EXPECT_EQ(std::string(head.begin() + 12, head.begin() + 16), "IHDR");
    auto field = [&](int at) {
      return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3];
    };
    EXPECT_EQ(field(16), size);
    EXPECT_EQ(field(20), size);
  }
}

}  // namespace
}  // namespace corvane
