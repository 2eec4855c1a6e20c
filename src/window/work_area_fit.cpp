#include "work_area_fit.hpp"

#include <algorithm>

namespace corvane {
namespace {

// What a window manager's frame usually takes, kept free before the real frame is known: a title
// bar above, a thin border on each side.
constexpr int frame_width = 16;
constexpr int frame_height = 64;

// The work area of the monitor that the window's parent is on (of the primary one without a
// parent); empty when the display names none.
GdkRectangle work_area_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GtkWindow* parent = gtk_window_get_transient_for(window);
  GdkWindow* at = parent != nullptr ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
  GdkMonitor* monitor = at != nullptr ? gdk_display_get_monitor_at_window(display, at)
                                      : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 0, 0};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// The file chooser sets its size twice before it is shown: its realize restores the saved size,
// and its chooser's map asks for its default size again. This runs after each.
void fit_before_showing(GtkWindow* window, gpointer) {
  const GdkRectangle area = work_area_of(window);
  if (area.width <= 0 || area.height <= 0) return;
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  width = std::max(1, std::min(width, area.width - frame_width));
  height = std::max(1, std::min(height, area.height - frame_height));
  gtk_window_resize(window, width, height);
  // The position of the frame's top left corner (the window's gravity is north-west).
  gtk_window_move(window, area.x + (area.width - width - frame_width) / 2,
                  area.y + (area.height - height - frame_height) / 2);
}

// Once framed: the frame's real borders in place of the guess. The window may still be at an
// older size here, with the one asked for on its way; the borders are the same at any size.
gboolean fit_once_framed(GtkWidget* widget, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&fit_once_framed),
                                       nullptr);
  GtkWindow* window = GTK_WINDOW(widget);
  const GdkRectangle area = work_area_of(window);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (area.width <= 0 || area.height <= 0 || gdk_window == nullptr) return FALSE;
  GdkRectangle frame{0, 0, 0, 0};
  gdk_window_get_frame_extents(gdk_window, &frame);
  const int border_x = frame.width - gdk_window_get_width(gdk_window);
  const int border_y = frame.height - gdk_window_get_height(gdk_window);

  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  width = std::max(1, std::min(width, area.width - border_x));
  height = std::max(1, std::min(height, area.height - border_y));
  const int frame_x = std::max(area.x, std::min(frame.x, area.x + area.width - width - border_x));
  const int frame_y = std::max(area.y, std::min(frame.y, area.y + area.height - height - border_y));
  gtk_window_resize(window, width, height);
  if (frame_x != frame.x || frame_y != frame.y) gtk_window_move(window, frame_x, frame_y);
  return FALSE;
}

}  // namespace

void keep_in_work_area(GtkWindow* window) {
  g_signal_connect(window, "realize", G_CALLBACK(&fit_before_showing), nullptr);
  g_signal_connect(window, "map", G_CALLBACK(&fit_before_showing), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(&fit_once_framed), nullptr);
}

}  // namespace corvane
