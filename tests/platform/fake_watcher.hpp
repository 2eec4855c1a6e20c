#pragma once
// A stand-in for a panel: it owns org.kde.StatusNotifierWatcher, takes item registrations and
// notices when an item's name leaves the bus. Also the calls a panel makes on an item.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

struct SniItem {
  std::string service;  // the bus name the item is reached at
  std::string path;
};

class FakeWatcher {
 public:
  // Owns the watcher's name on a connection of its own to `address`; lives on the thread-default
  // context, where `on_line` hears "watching" once the name is owned, then "registered SERVICE
  // PATH" and "unregistered SERVICE PATH".
  FakeWatcher(const std::string& address, std::function<void(std::string)> on_line);
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;
  ~FakeWatcher();

  // The item registered last and still on the bus. Safe from any thread.
  std::optional<SniItem> last_item();

 private:
  struct Registered {
    SniItem item;
    guint watch_id;
  };
  void registered(std::string service, std::string path);
  void vanished(const std::string& service);

  std::function<void(std::string)> on_line_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint object_id_ = 0;
  guint name_id_ = 0;
  std::mutex mutex_;
  std::vector<Registered> items_;
};

// A connection of its own to the bus at `address`, for blocking calls.
GDBusConnection* connect_to_bus(const std::string& address);

// What a panel does with an item, each call blocking; false or nothing when a call fails.
GVariant* item_property(GDBusConnection* bus, const SniItem& item, const char* name);
bool activate_item(GDBusConnection* bus, const SniItem& item);
// What a panel on Wayland calls just before Activate: the token that lets the item's window come
// to the front.
bool provide_activation_token(GDBusConnection* bus, const SniItem& item, const std::string& token);
// Sends "clicked" to the menu entry whose label is `wanted`, as a panel's user clicks it at
// `timestamp` (the click's X server time; 0 when the panel gives none).
bool click_menu_item(GDBusConnection* bus, const SniItem& item, std::string_view wanted,
                     std::uint32_t timestamp = 0);
// What GNOME Shell's AppIndicator extension does when its user clicks a menu entry: it provides a
// startup id made for the click as the token, then sends the entry "clicked" with the click's
// time, without waiting for the first call's answer. False when a call fails.
bool click_menu_item_as_gnome(GDBusConnection* bus, const SniItem& item, std::string_view wanted,
                              const std::string& token, std::uint32_t timestamp);

// One pixmap of the item's IconPixmap: ARGB32, alpha first.
struct ItemPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};
// Every pixmap of the item's IconPixmap, in the item's order.
std::vector<ItemPixmap> item_pixmaps(GDBusConnection* bus, const SniItem& item);
// The pixmap a panel that draws the icon `pixels` wide takes from `pixmaps`: that size, else the
// next larger one (which it shrinks), else the largest.
std::optional<ItemPixmap> pixmap_to_draw(const std::vector<ItemPixmap>& pixmaps, int pixels);

// The ToolTip's title and description.
std::optional<std::pair<std::string, std::string>> item_tooltip(GDBusConnection* bus,
                                                                const SniItem& item);

}  // namespace corvane::testing
