#include "platform/linux/sni_pixmap.hpp"

namespace corvane {
namespace {

SniPixmap shrink(const Icon& icon, int size) {
  const int block = icon.width / size;
  SniPixmap pixmap{size, size, std::vector<std::uint8_t>(std::size_t(size) * size * 4)};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint64_t alpha = 0;
      std::uint64_t red = 0;
      std::uint64_t green = 0;
      std::uint64_t blue = 0;
      for (int dy = 0; dy < block; ++dy) {
        for (int dx = 0; dx < block; ++dx) {
          const std::size_t at = (std::size_t(y * block + dy) * icon.width + x * block + dx) * 4;
          const std::uint64_t a = icon.rgba[at + 3];
          red += icon.rgba[at] * a;
          green += icon.rgba[at + 1] * a;
          blue += icon.rgba[at + 2] * a;
          alpha += a;
        }
      }
      const std::uint64_t count = std::uint64_t(block) * block;
      std::uint8_t* out = &pixmap.argb[(std::size_t(y) * size + x) * 4];
      out[0] = static_cast<std::uint8_t>((alpha + count / 2) / count);
      if (alpha > 0) {
        out[1] = static_cast<std::uint8_t>((red + alpha / 2) / alpha);
        out[2] = static_cast<std::uint8_t>((green + alpha / 2) / alpha);
        out[3] = static_cast<std::uint8_t>((blue + alpha / 2) / alpha);
      }
    }
  }
  return pixmap;
}

}  // namespace

std::vector<SniPixmap> sni_pixmaps(const Icon& icon, const std::vector<int>& sizes) {
  std::vector<SniPixmap> pixmaps;
  const bool usable = icon.width > 0 && icon.width == icon.height &&
                      icon.rgba.size() == std::size_t(icon.width) * icon.height * 4;
  if (!usable) return pixmaps;
  for (int size : sizes) {
    if (size > 0 && size <= icon.width && icon.width % size == 0) {
      pixmaps.push_back(shrink(icon, size));
    }
  }
  return pixmaps;
}

}  // namespace corvane
