#pragma once
// The leave a desktop's launcher hands the program it starts, for its window to come to the
// front: XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID on X11.
#include "platform/platform.hpp"

namespace corvane {

// Takes both from the environment and removes them from it: they belong to this launch, and no
// process started later (a window built days after, the next copy) may present them as its own.
// Before any other thread starts.
WindowActivation take_launch_activation();

}  // namespace corvane
