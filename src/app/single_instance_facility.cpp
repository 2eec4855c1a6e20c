#include "app/single_instance_facility.hpp"

#include <gio/gio.h>

#include "auto/tray_events.hpp"
#include "platform/linux/package_layout.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/sni_tray.hpp"
#include "shell/second_launch.hpp"

namespace corvane {

std::expected<void, std::string> set_up_single_instance(ProgramShell& shell,
                                                        const WindowActivation& launch) {
  std::unique_ptr<SingleInstanceGuard> guard;
  const auto claim =
      SingleInstanceGuard::claim(shell.config().identifier, shell.args(), launch, guard);
  if (claim == SingleInstanceGuard::Claim::handed_over) {
    // This copy never reaches its event loop: nothing of it is shown.
    ProgramShell::end_now(0);
  }
  if (!guard) return {};
  guard->listen([&shell](HandOver launch) {
    on_second_instance(shell, launch.args, launch.working_directory, launch.activation);
  });
  // Kept until the copy begins to end: a launch while its last install finishes starts afresh.
  auto* kept = guard.release();
  shell.on_ending([kept] { delete kept; });
  return {};
}

void attach_tray(ProgramShell& shell, ProgramTray& tray) {
  AppContext& app = shell.app();
  // Panels that draw from the theme draw the package's icons at their own scale.
  const std::string& identifier = shell.config().identifier;
  SniTray::Settings settings;
  if (package_theme_has_icon(running_executable(), identifier)) settings.icon_name = identifier;
  tray.attach(std::make_unique<SniTray>(
      shell.config().default_icon,
      SniTray::Handlers{
          .activate =
              [&app](const WindowActivation& activation) {
                on_tray_icon_event(app, TrayIconEvent{.kind = TrayIconEvent::Kind::click,
                                                      .button = TrayIconEvent::Button::left,
                                                      .button_up = true,
                                                      .activation = activation});
              },
          .menu =
              [&app](std::string_view item_id, const WindowActivation& activation) {
                on_tray_menu_event(app, item_id, activation);
              },
      },
      std::move(settings)));
  shell.on_ending([&tray] { tray.retire(); });
  shell.on_clean_up([] {
    // Answers still queued on the session bus (the reply to the menu click that asked to quit)
    // go out before the process ends.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
  });
}

}  // namespace corvane
