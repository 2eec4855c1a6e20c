#pragma once
// Keeping a dialog, its window manager's frame included, inside the work area of its parent's
// monitor: GTK opens the file chooser at a size of its own (1096x822) whatever the screen, and on
// a laptop screen its buttons would lie below the edge, out of the mouse's reach.
#include <gtk/gtk.h>

namespace corvane {

// Shrinks the window before it is shown where it would not fit, and centres it in the work area;
// once the window manager has framed it, shrinks and moves it once more if the frame still
// reaches past the work area. Call before the window is realized.
void keep_in_work_area(GtkWindow* window);

}  // namespace corvane
