#pragma once
// The program's artwork as drawn at build time: 256 × 256 straight RGBA, rows top to bottom.
#include "builtin/builtin_config.hpp"

namespace corvane {

Icon default_icon();

}  // namespace corvane
