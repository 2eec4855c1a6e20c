/*
 * Turns tray icon clicks and menu items into opening the window, a forced check or quitting.
 */
#include "auto/tray_events.hpp"

namespace corvane {

void on_tray_icon_event(AppContext& app, const TrayIconEvent& event) {
  // Only the left button's release opens the window; presses, other buttons and other kinds are
  // ignored.
  if (event.kind == TrayIconEvent::Kind::click && event.button == TrayIconEvent::Button::left &&
      event.button_up)
    app.platform.shell.show_main_window(event.activation);
}

void on_tray_menu_event(AppContext& app, std::string_view item_id,
                        const WindowActivation& activation) {
  // An unknown item id does nothing.
  if (item_id == "open") {
    app.platform.shell.show_main_window(activation);
  } else if (item_id == "check") {
    // The flag first, so that the woken task finds it set.
    app.auto_state.check_now.exchange(true);
    app.auto_state.notify.signal();
  } else if (item_id == "quit") {
    app.platform.shell.exit_with(0);
  }
}

}  // namespace corvane
