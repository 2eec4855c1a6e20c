#pragma once
// The tray icon as a StatusNotifierItem on the session bus, with its menu over
// com.canonical.dbusmenu. Without a StatusNotifierWatcher there is no icon and nothing fails; a
// watcher that appears later gets the icon.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "builtin/builtin_config.hpp"
#include "platform/platform.hpp"

namespace corvane {

class SniTray : public Tray {
 public:
  // Each with what the panel handed on for a window the click shows: the token it provided just
  // before, if any (a panel on Wayland, GNOME's for a menu entry too), and on a left click a user
  // time of just now, in the menu the click's time.
  struct Handlers {
    std::function<void(const WindowActivation&)> activate;  // a left click
    // "open", "check" or "quit"
    std::function<void(std::string_view item_id, const WindowActivation&)> menu;
  };

  struct Settings {
    // The icon's name in the desktop's icon theme, which panels draw at their own scale; empty
    // when the theme does not hold the icon, and panels draw the pixmaps.
    std::string icon_name;
    // How long a token that the panel provided waits for the user action it goes with.
    std::chrono::milliseconds token_lifetime = std::chrono::seconds(5);
  };

  // Lives on the GLib main context of the thread that creates it, which should be the default
  // context: libdbusmenu-glib delivers menu clicks there. Its handlers run there; the Tray calls
  // are safe from any thread. Destroy it on that context's thread.
  SniTray(Icon icon, Handlers handlers, Settings settings);
  SniTray(Icon icon, Handlers handlers);
  ~SniTray() override;

  bool shown() override;
  void show(std::string_view tooltip) override;
  void set_tooltip(std::string_view tooltip) override;
  void hide() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace corvane
