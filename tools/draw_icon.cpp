// Build tool: draws the program's artwork, the one source of every icon it has. It writes the
// 256 × 256 RGBA pixels as a C++ source defining `default_icon()` (the window and tray icon),
// and PNGs into a hicolor theme folder for the desktop entry and the panels that draw the tray
// icon from the theme: each size a panel or launcher draws, 1x and 2x, drawn at that size.
//
//   corvane-draw-icon OUTPUT.cpp THEME_FOLDER
#include <cairo.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "byte_array_source.hpp"
#include "tool_files.hpp"

namespace {

constexpr int artwork_size = 256;  // the artwork's own units; other sizes scale it
constexpr const char* icon_name = "com.corvane.updater";

struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

// The page's --bg and --accent.
void set_background(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0x0d / 255.0, 0x11 / 255.0, 0x17 / 255.0);
}
void set_accent(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0x00 / 255.0, 0xe5 / 255.0, 0xee / 255.0);
}

// Dark ground, a cyan square frame 16 units wide set 12 in from each edge, and the mark "CU"
// (Corvane Updater) in bold capitals in the middle.
void draw_artwork(cairo_t* cr) {
  set_background(cr);
  cairo_paint(cr);

  set_accent(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, 12, 12, artwork_size - 24, artwork_size - 24);
  cairo_rectangle(cr, 28, 28, artwork_size - 56, artwork_size - 56);
  cairo_fill(cr);

  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 112);
  cairo_text_extents_t mark;
  cairo_text_extents(cr, "CU", &mark);
  cairo_move_to(cr, artwork_size / 2.0 - (mark.x_bearing + mark.width / 2),
                artwork_size / 2.0 - (mark.y_bearing + mark.height / 2));
  cairo_show_text(cr, "CU");
}

Surface drawn_at(int size) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), size / double(artwork_size), size / double(artwork_size));
  draw_artwork(cr.get());
  cairo_surface_flush(surface.get());
  return surface;
}

// Cairo keeps native-endian premultiplied ARGB words; the icon is straight RGBA bytes.
std::vector<std::uint8_t> rgba_pixels(cairo_surface_t* surface) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t argb = row[x];
      const unsigned alpha = argb >> 24;
      auto straight = [alpha](unsigned premultiplied) {
        return std::uint8_t(alpha == 0 ? 0 : (premultiplied * 255 + alpha / 2) / alpha);
      };
      out.push_back(straight((argb >> 16) & 0xff));
      out.push_back(straight((argb >> 8) & 0xff));
      out.push_back(straight(argb & 0xff));
      out.push_back(std::uint8_t(alpha));
    }
  }
  return out;
}

std::string icon_source(const std::vector<std::uint8_t>& rgba) {
  return "// Generated at build time by corvane-draw-icon; do not edit.\n"
         "#include <cstdint>\n\n"
         "#include \"builtin/default_icon.hpp\"\n\n"
         "namespace corvane {\nnamespace {\n\n" +
         corvane::tools::byte_array_source("pixels", rgba) +
         fmt::format(
             "\n}}  // namespace\n\n"
             "Icon default_icon() {{ return Icon{{{0}, {0}, std::span<const std::uint8_t>(pixels, "
             "{1})}}; }}\n\n}}  // namespace corvane\n",
             artwork_size, rgba.size());
}

bool write_theme_png(const std::filesystem::path& folder, int size) {
  const auto apps = folder / fmt::format("{0}x{0}", size) / "apps";
  std::error_code error;
  std::filesystem::create_directories(apps, error);
  const auto file = apps / fmt::format("{}.png", icon_name);
  if (error ||
      cairo_surface_write_to_png(drawn_at(size).get(), file.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "corvane-draw-icon: cannot write %s\n", file.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: corvane-draw-icon OUTPUT.cpp THEME_FOLDER\n", stderr);
    return 2;
  }
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    if (!write_theme_png(argv[2], size)) return 1;

  const Surface icon = drawn_at(artwork_size);
  if (auto written = corvane::tools::write_file(argv[1], icon_source(rgba_pixels(icon.get())));
      !written) {
    std::fprintf(stderr, "corvane-draw-icon: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
