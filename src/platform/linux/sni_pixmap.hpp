#pragma once
// The icon in the form StatusNotifierItem hosts take: ARGB32 pixels in network byte order (the
// bytes A, R, G, B per pixel), rows top to bottom, at the sizes a panel picks from.
#include <cstdint>
#include <vector>

#include "builtin/builtin_config.hpp"

namespace corvane {

struct SniPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

// `icon` at `size` × `size` pixels: converted as it is at its own size, else shrunk by averaging
// the part of the icon that each pixel covers, fractions of pixels included (weighted by their
// alpha, so transparent pixels lend no colour). Nothing for an empty or not square icon, and no
// size larger than the icon: an enlarged icon would be a blurred one.
std::vector<SniPixmap> sni_pixmaps(const Icon& icon, const std::vector<int>& sizes);

}  // namespace corvane
