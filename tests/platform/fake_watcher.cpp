/*
 * Provides the panel side of the StatusNotifierItem protocol for tests. FakeWatcher exports
 * org.kde.StatusNotifierWatcher on a bus connection of its own and records each item that
 * registers. It watches that item's bus name and drops it, with an Unregistered signal, when the
 * name goes away, reporting each step as a line through on_line_. The free functions are the
 * blocking calls a panel makes on an item: reading properties, Activate, handing over an
 * activation token, clicking menu entries through com.canonical.dbusmenu and choosing an icon
 * pixmap. items_ is shared between the bus callbacks and last_item and is guarded by mutex_.
 */
#include "fake_watcher.hpp"

#include <algorithm>
#include <stdexcept>

namespace corvane::testing {
namespace {

// The same string names both the owned bus name and the interface the watcher's signals are
// emitted on.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

// Only the first interface of this XML is registered. RegisterStatusNotifierHost is accepted and
// answered, but nothing is recorded for it.
constexpr const char* watcher_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// A blocking call with the default timeout and no cancellable; errors are discarded, so a null
// return is each caller's only sign of failure. A null reply_type lets any reply through.
GVariant* call(GDBusConnection* bus, const std::string& service, const std::string& path,
               const char* interface, const char* method, GVariant* parameters,
               const char* reply_type) {
  return g_dbus_connection_call_sync(bus, service.c_str(), path.c_str(), interface, method,
                                     parameters, reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
}

// The dbusmenu id of the entry in `layout` ((ia{sv}av)) whose label is `wanted`.
std::optional<int> find_entry(GVariant* layout, std::string_view wanted) {
  // A depth-first search: a node's own label is checked before its children, and the search stops
  // at the first match. The @ formats hand out new references, which are dropped at the end.
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  std::optional<int> found;
  const char* label = nullptr;
  // Comparing the borrowed C string with a string_view compares the text itself; a node with no
  // label never matches.
  if (g_variant_lookup(properties, "label", "&s", &label) && label == wanted) found = id;
  for (gsize i = 0; !found && i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Children are typed av, so each one is unwrapped from its variant before the recursive call.
    GVariant* child = g_variant_get_variant(boxed);
    found = find_entry(child, wanted);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return found;
}

}  // namespace

FakeWatcher::FakeWatcher(const std::string& address, std::function<void(std::string)> on_line)
    : on_line_(std::move(on_line)), connection_(connect_to_bus(address)) {
  node_ = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
  // The vtable is static and shared by every instance; each callback finds its watcher through the
  // user data, which is `this`.
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char* sender, const char*, const char*, const char* method,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeWatcher*>(data);
        // Any other method, including RegisterStatusNotifierHost, only gets the empty reply below.
        if (std::string_view(method) == "RegisterStatusNotifierItem") {
          const char* service = nullptr;
          g_variant_get(parameters, "(&s)", &service);
          // An item may name itself by its object path, on the connection that calls.
          if (service[0] == '/')
            self->registered(sender, service);
          else
            self->registered(service, "/StatusNotifierItem");
        }
        // The reply is empty; passing null as the value means the method returns nothing.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
         gpointer data) -> GVariant* {
        auto* self = static_cast<FakeWatcher*>(data);
        const std::string_view name(property);
        // A host is always reported as registered, and ProtocolVersion is 0.
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        // Any other property gets the item list. Each entry is service followed by path, for
        // example ":1.5" and "/StatusNotifierItem" give ":1.5/StatusNotifierItem".
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        std::lock_guard lock(self->mutex_);
        for (const auto& entry : self->items_) {
          g_variant_builder_add(&names, "s", (entry.item.service + entry.item.path).c_str());
        }
        return g_variant_builder_end(&names);
      },
      nullptr,
      {}};
  // The set_property slot is null, so no property can be written.
  object_id_ = g_dbus_connection_register_object(
      connection_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable, this, nullptr, nullptr);
  // "watching" is reported only once the name is acquired; no callback is given for losing it.
  name_id_ = g_bus_own_name_on_connection(
      connection_, watcher_name, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer data) {
        static_cast<FakeWatcher*>(data)->on_line_("watching");
      },
      nullptr, this, nullptr);
}

FakeWatcher::~FakeWatcher() {
  // The name is given up before the item watches are dropped and the object is unregistered; the
  // connection is closed last.
  g_bus_unown_name(name_id_);
  for (const auto& entry : items_) g_bus_unwatch_name(entry.watch_id);
  g_dbus_connection_unregister_object(connection_, object_id_);
  g_dbus_node_info_unref(node_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

// A second registration of the same service and path returns early, so it emits no second signal
// and reports no second line.
void FakeWatcher::registered(std::string service, std::string path) {
  {
    std::lock_guard lock(mutex_);
    const bool known = std::any_of(items_.begin(), items_.end(), [&](const Registered& entry) {
      return entry.item.service == service && entry.item.path == path;
    });
    if (known) return;
  }
  struct Watch {
    FakeWatcher* self;
    std::string service;
  };
  // No appeared handler is given; the vanished handler runs when the name leaves the bus. Each
  // watch owns a heap Watch that its destroy notify deletes when the watch is dropped.
  const guint watch_id = g_bus_watch_name_on_connection(
      connection_, service.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, const char*, gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        watch->self->vanished(watch->service);
      },
      new Watch{this, service}, [](gpointer data) { delete static_cast<Watch*>(data); });
  {
    std::lock_guard lock(mutex_);
    items_.push_back({{service, path}, watch_id});
  }
  // A null destination broadcasts the signal; its argument is service followed by path, as in the
  // item list.
  g_dbus_connection_emit_signal(connection_, nullptr, "/StatusNotifierWatcher", watcher_name,
                                "StatusNotifierItemRegistered",
                                g_variant_new("(s)", (service + path).c_str()), nullptr);
  on_line_("registered " + service + " " + path);
}

void FakeWatcher::vanished(const std::string& service) {
  std::vector<Registered> gone;
  {
    std::lock_guard lock(mutex_);
    // stable_partition moves every entry with this service to the end and keeps the rest in their
    // order, so an owner that registered several paths loses all of them.
    auto moved = std::stable_partition(items_.begin(), items_.end(), [&](const Registered& entry) {
      return entry.item.service != service;
    });
    gone.assign(moved, items_.end());
    items_.erase(moved, items_.end());
  }
  // Signals and lines go out after the lock is released, so on_line_ runs without mutex_ held.
  for (const auto& entry : gone) {
    g_bus_unwatch_name(entry.watch_id);
    g_dbus_connection_emit_signal(
        connection_, nullptr, "/StatusNotifierWatcher", watcher_name,
        "StatusNotifierItemUnregistered",
        g_variant_new("(s)", (entry.item.service + entry.item.path).c_str()), nullptr);
    on_line_("unregistered " + entry.item.service + " " + entry.item.path);
  }
}

std::optional<SniItem> FakeWatcher::last_item() {
  std::lock_guard lock(mutex_);
  // Removal keeps the order of what remains, so the back entry is the latest registration still on
  // the bus.
  if (items_.empty()) return std::nullopt;
  return items_.back().item;
}

GDBusConnection* connect_to_bus(const std::string& address) {
  // These flags authenticate as a client and register with the message bus, so the connection gets
  // a unique name of its own. A failure throws instead of returning null.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (connection == nullptr) throw std::runtime_error("cannot connect to " + address);
  return connection;
}

GVariant* item_property(GDBusConnection* bus, const SniItem& item, const char* name) {
  // Properties.Get wraps the value in (v); the unwrapped value is a new reference that the caller
  // must unref.
  GVariant* reply = call(bus, item.service, item.path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

bool activate_item(GDBusConnection* bus, const SniItem& item) {
  // Activate is sent with position 0, 0.
  GVariant* reply = call(bus, item.service, item.path, "org.kde.StatusNotifierItem", "Activate",
                         g_variant_new("(ii)", 0, 0), nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

bool provide_activation_token(GDBusConnection* bus, const SniItem& item, const std::string& token) {
  GVariant* reply = call(bus, item.service, item.path, "org.kde.StatusNotifierItem",
                         "ProvideXdgActivationToken", g_variant_new("(s)", token.c_str()), nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

namespace {

// The item's menu and the id of its entry labelled `wanted`.
struct MenuEntry {
  std::string menu_path;
  int id;
};

std::optional<MenuEntry> menu_entry(GDBusConnection* bus, const SniItem& item,
                                    std::string_view wanted) {
  GVariant* menu = item_property(bus, item, "Menu");
  if (menu == nullptr) return std::nullopt;
  // Menu holds an object path, which g_variant_get_string reads like a string.
  std::string menu_path = g_variant_get_string(menu, nullptr);
  g_variant_unref(menu);
  GVariant* reply =
      call(bus, item.service, menu_path, "com.canonical.dbusmenu", "GetLayout",
           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  if (reply == nullptr) return std::nullopt;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  const auto id = find_entry(layout, wanted);
  g_variant_unref(layout);
  g_variant_unref(reply);
  // When no entry has that label, the clicking functions return false without sending anything.
  if (!id) return std::nullopt;
  return MenuEntry{std::move(menu_path), *id};
}

}  // namespace

bool click_menu_item(GDBusConnection* bus, const SniItem& item, std::string_view wanted,
                     std::uint32_t timestamp) {
  const auto entry = menu_entry(bus, item, wanted);
  if (!entry) return false;
  GVariant* reply = call(
      bus, item.service, entry->menu_path, "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", entry->id, "clicked", g_variant_new_int32(0), timestamp), nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

bool click_menu_item_as_gnome(GDBusConnection* bus, const SniItem& item, std::string_view wanted,
                              const std::string& token, std::uint32_t timestamp) {
  const auto entry = menu_entry(bus, item, wanted);
  if (!entry) return false;

  // Both calls go out before either answer is read, in this order.
  struct Answers {
    GMainContext* context;
    int pending = 2;
    bool failed = false;
  } answers{g_main_context_new()};
  // Made the thread default before the calls, this fresh context is where both async replies are
  // dispatched, and it is iterated until both have come.
  g_main_context_push_thread_default(answers.context);
  const GAsyncReadyCallback answered = [](GObject* source, GAsyncResult* result, gpointer data) {
    auto* answers = static_cast<Answers*>(data);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply == nullptr)
      answers->failed = true;
    else
      g_variant_unref(reply);
    --answers->pending;
  };
  // The token goes out first and the Event straight after, neither waiting for the other's reply.
  g_dbus_connection_call(bus, item.service.c_str(), item.path.c_str(), "org.kde.StatusNotifierItem",
                         "ProvideXdgActivationToken", g_variant_new("(s)", token.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, answered, &answers);
  g_dbus_connection_call(
      bus, item.service.c_str(), entry->menu_path.c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", entry->id, "clicked", g_variant_new_int32(0), timestamp), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, answered, &answers);
  while (answers.pending > 0) g_main_context_iteration(answers.context, TRUE);
  g_main_context_pop_thread_default(answers.context);
  g_main_context_unref(answers.context);
  // Either error reply makes the whole click count as failed.
  return !answers.failed;
}

std::vector<ItemPixmap> item_pixmaps(GDBusConnection* bus, const SniItem& item) {
  std::vector<ItemPixmap> pixmaps;
  GVariant* all = item_property(bus, item, "IconPixmap");
  if (all == nullptr) return pixmaps;
  for (gsize i = 0; i < g_variant_n_children(all); ++i) {
    ItemPixmap pixmap;
    GVariant* bytes = nullptr;
    // IconPixmap is typed a(iiay): a width, a height and the raw bytes, read with an element size
    // of 1.
    g_variant_get_child(all, i, "(ii@ay)", &pixmap.width, &pixmap.height, &bytes);
    gsize length = 0;
    const auto* argb =
        static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &length, 1));
    pixmap.argb.assign(argb, argb + length);
    g_variant_unref(bytes);
    pixmaps.push_back(std::move(pixmap));
  }
  g_variant_unref(all);
  return pixmaps;
}

// Returns the narrowest pixmap at least `pixels` wide, else the widest. For widths 16, 32 and 64:
// 24 gives 32, 32 gives 32, and 128 gives 64. Only widths are compared; of equal widths the first
// is kept, and an empty list gives nothing.
std::optional<ItemPixmap> pixmap_to_draw(const std::vector<ItemPixmap>& pixmaps, int pixels) {
  std::optional<ItemPixmap> large_enough;
  std::optional<ItemPixmap> largest;
  for (const ItemPixmap& pixmap : pixmaps) {
    if (pixmap.width >= pixels && (!large_enough || pixmap.width < large_enough->width))
      large_enough = pixmap;
    if (!largest || pixmap.width > largest->width) largest = pixmap;
  }
  return large_enough ? large_enough : largest;
}

std::optional<std::pair<std::string, std::string>> item_tooltip(GDBusConnection* bus,
                                                                const SniItem& item) {
  GVariant* tooltip = item_property(bus, item, "ToolTip");
  if (tooltip == nullptr) return std::nullopt;
  const char* title = nullptr;
  const char* description = nullptr;
  // ToolTip is typed (sa(iiay)ss); the icon name and pixmaps are skipped. The &s strings are
  // borrowed, so they are copied before the tooltip is unreferenced.
  g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &description);
  std::pair<std::string, std::string> texts{title, description};
  g_variant_unref(tooltip);
  return texts;
}

}  // namespace corvane::testing
