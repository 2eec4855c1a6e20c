#pragma once
// What a click on the tray icon and a choice in its menu do.
#include <string_view>

#include "commands/app_context.hpp"

namespace corvane {

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  Kind kind = Kind::click;
  Button button = Button::left;
  bool button_up = true;
  WindowActivation activation;  // what the panel handed on with the click
};

// The release of a left click shows the window; every other event is ignored.
void on_tray_icon_event(AppContext& app, const TrayIconEvent& event);

// "open" shows the window (with `activation`, what the panel handed on with the click), "check"
// asks the background task for a forced pass, "quit" ends the program with status 0; any other
// id is ignored.
void on_tray_menu_event(AppContext& app, std::string_view item_id,
                        const WindowActivation& activation);

}  // namespace corvane
