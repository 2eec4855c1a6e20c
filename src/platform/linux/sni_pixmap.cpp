/*
 * Turns a square RGBA icon into A,R,G,B pixmaps at each requested size no larger than the icon.
 * sni_pixmaps checks the icon and calls shrink once per size. shares tells shrink which source
 * rows each target pixel overlaps and by how much; since the icon is square, the same list serves
 * for columns.
 */
#include "platform/linux/sni_pixmap.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// How much of each source row (or column) one pixel of the shrunk icon covers.
struct Share {
  int from = 0;
  std::vector<double> weights;  // for the rows from `from` on, each at most 1
};

// Each target pixel spans source/size source rows; e.g. 3 rows into 2 gives pixel 0 rows 0 and 1
// with weights 1 and 0.5, and pixel 1 rows 1 and 2 with weights 0.5 and 1.
std::vector<Share> shares(int source, int size) {
  const double span = double(source) / size;
  std::vector<Share> all(static_cast<std::size_t>(size));
  for (int at = 0; at < size; ++at) {
    const double begin = at * span;
    const double end = std::min(double(source), (at + 1) * span);
    Share& share = all[std::size_t(at)];
    share.from = int(std::floor(begin));
    for (int row = share.from; row < end; ++row)
      share.weights.push_back(std::min(end, row + 1.0) - std::max(begin, double(row)));
  }
  return all;
}

std::uint8_t rounded(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

SniPixmap shrink(const Icon& icon, int size) {
  const std::vector<Share> covered = shares(icon.width, size);
  SniPixmap pixmap{size, size, std::vector<std::uint8_t>(std::size_t(size) * size * 4)};
  for (int y = 0; y < size; ++y) {
    const Share& rows = covered[std::size_t(y)];
    for (int x = 0; x < size; ++x) {
      const Share& columns = covered[std::size_t(x)];
      double area = 0;
      double alpha = 0;
      double red = 0;
      double green = 0;
      double blue = 0;
      for (std::size_t dy = 0; dy < rows.weights.size(); ++dy) {
        for (std::size_t dx = 0; dx < columns.weights.size(); ++dx) {
          const double weight = rows.weights[dy] * columns.weights[dx];
          // Four bytes per pixel, rows of icon.width pixels.
          const std::size_t at =
              ((rows.from + dy) * std::size_t(icon.width) + columns.from + dx) * 4;
          const double a = weight * icon.rgba[at + 3];
          red += icon.rgba[at] * a;
          green += icon.rgba[at + 1] * a;
          blue += icon.rgba[at + 2] * a;
          alpha += a;
          area += weight;
        }
      }
      std::uint8_t* out = &pixmap.argb[(std::size_t(y) * size + x) * 4];
      // Alpha is averaged over the covered area, but colours are divided by the summed alpha, so
      // each source pixel counts by its weight times its opacity.
      out[0] = rounded(alpha / area);
      // A fully transparent result keeps colour bytes 0 from the zeroed buffer.
      if (alpha > 0) {
        out[1] = rounded(red / alpha);
        out[2] = rounded(green / alpha);
        out[3] = rounded(blue / alpha);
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
    // Sizes keep their order. At the icon's own size every weight is 1, so alpha, and colour where
    // alpha is not zero, are copied unchanged.
    if (size > 0 && size <= icon.width) pixmaps.push_back(shrink(icon, size));
  }
  return pixmaps;
}

}  // namespace corvane
