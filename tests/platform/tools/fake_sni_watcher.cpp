// fake-sni-watcher: a stand-in for a panel on the session bus ($DBUS_SESSION_BUS_ADDRESS), for
// end-to-end tests of the tray icon. It owns org.kde.StatusNotifierWatcher and prints, one line
// each, flushed at once:
//   watching                    the watcher's name is owned; items can register from now on
//   registered SERVICE PATH     an item registered (SERVICE is its bus name)
//   unregistered SERVICE PATH   that item's name left the bus (the icon was removed)
// It reads commands on standard input, one a line, each about the item registered last:
//   activate     calls Activate(0, 0) (a left click); answers "activated"
//   provide TOKEN
//                calls ProvideXdgActivationToken(TOKEN), as a panel on Wayland does before
//                Activate; answers "provided TOKEN"
//   click LABEL  sends the menu entry whose label is LABEL the event "clicked"; answers
//                "clicked LABEL"
//   click-at TIME LABEL
//                the same with TIME (decimal) as the event's timestamp, the click's X server time
//   gnome-click TOKEN TIME LABEL
//                clicks the entry as GNOME Shell's AppIndicator extension does: provides TOKEN
//                (the startup id it made for the click), then sends the event with TIME, without
//                waiting in between; answers "clicked LABEL"
//   tooltip      answers two lines: "title TEXT" and "description TEXT" of the item's ToolTip
//   icon         answers "icon-name NAME" (the item's IconName, maybe empty) and "pixmaps W W..."
//                (the widths of its IconPixmap, in its order)
//   quit         ends with 0 (so does the end of standard input)
// A command that cannot be carried out answers "error COMMAND".
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "../fake_watcher.hpp"

namespace {

using corvane::testing::FakeWatcher;

struct Tool {
  GMainLoop* loop = nullptr;
  GDBusConnection* client = nullptr;
  std::unique_ptr<FakeWatcher> watcher;
  std::string input;
};

void say(const std::string& line) {
  std::puts(line.c_str());
  std::fflush(stdout);
}

void run_command(Tool& tool, const std::string& line) {
  const auto item = tool.watcher->last_item();
  if (line == "quit") {
    g_main_loop_quit(tool.loop);
  } else if (line == "activate") {
    say(item && corvane::testing::activate_item(tool.client, *item) ? "activated"
                                                                    : "error " + line);
  } else if (line.starts_with("provide ")) {
    const std::string token = line.substr(8);
    say(item && corvane::testing::provide_activation_token(tool.client, *item, token)
            ? "provided " + token
            : "error " + line);
  } else if (line.starts_with("click ") || line.starts_with("click-at ")) {
    std::uint32_t timestamp = 0;
    std::string label = line.substr(line.find(' ') + 1);
    if (line.starts_with("click-at ")) {
      const auto space = label.find(' ');
      timestamp =
          static_cast<std::uint32_t>(std::strtoul(label.substr(0, space).c_str(), nullptr, 10));
      label = space == std::string::npos ? "" : label.substr(space + 1);
    }
    say(item && corvane::testing::click_menu_item(tool.client, *item, label, timestamp)
            ? "clicked " + label
            : "error " + line);
  } else if (line.starts_with("gnome-click ")) {
    // TOKEN TIME LABEL
    const std::string rest = line.substr(12);
    const auto first = rest.find(' ');
    const auto second = first == std::string::npos ? first : rest.find(' ', first + 1);
    if (second == std::string::npos) return say("error " + line);
    const std::string token = rest.substr(0, first);
    const auto timestamp = static_cast<std::uint32_t>(
        std::strtoul(rest.substr(first + 1, second - first - 1).c_str(), nullptr, 10));
    const std::string label = rest.substr(second + 1);
    say(item && corvane::testing::click_menu_item_as_gnome(tool.client, *item, label, token,
                                                           timestamp)
            ? "clicked " + label
            : "error " + line);
  } else if (line == "icon") {
    if (!item) return say("error " + line);
    GVariant* name = corvane::testing::item_property(tool.client, *item, "IconName");
    if (name == nullptr) return say("error " + line);
    say(std::string("icon-name ") + g_variant_get_string(name, nullptr));
    g_variant_unref(name);
    std::string widths = "pixmaps";
    for (const auto& pixmap : corvane::testing::item_pixmaps(tool.client, *item))
      widths += " " + std::to_string(pixmap.width);
    say(widths);
  } else if (line == "tooltip") {
    const auto tooltip = item ? corvane::testing::item_tooltip(tool.client, *item) : std::nullopt;
    if (!tooltip) return say("error " + line);
    say("title " + tooltip->first);
    say("description " + tooltip->second);
  } else if (!line.empty()) {
    say("error " + line);
  }
}

gboolean on_input(gint fd, GIOCondition, gpointer data) {
  auto& tool = *static_cast<Tool*>(data);
  char chunk[1024];
  const ssize_t got = ::read(fd, chunk, sizeof(chunk));
  if (got <= 0) {
    g_main_loop_quit(tool.loop);
    return G_SOURCE_REMOVE;
  }
  tool.input.append(chunk, static_cast<std::size_t>(got));
  for (std::size_t end; (end = tool.input.find('\n')) != std::string::npos;) {
    const std::string line = tool.input.substr(0, end);
    tool.input.erase(0, end + 1);
    run_command(tool, line);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) {
    std::fputs("fake-sni-watcher: no session bus\n", stderr);
    return 1;
  }
  Tool tool;
  tool.loop = g_main_loop_new(nullptr, FALSE);
  try {
    tool.client = corvane::testing::connect_to_bus(address);
    tool.watcher = std::make_unique<FakeWatcher>(address, say);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fake-sni-watcher: %s\n", error.what());
    return 1;
  }
  g_free(address);
  g_unix_fd_add(STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &tool);
  g_main_loop_run(tool.loop);
  tool.watcher.reset();
  g_object_unref(tool.client);
  g_main_loop_unref(tool.loop);
  return 0;
}
