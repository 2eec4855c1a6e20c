#include "platform/linux/sni_tray.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <utility>

#include "platform/linux/sni_pixmap.hpp"

namespace corvane {
namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* menu_interface = "com.canonical.dbusmenu";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

// The sizes panels draw an icon at, 1x and 2x: a panel that finds its own size draws it as it
// is, and one that must scale shrinks the next larger, which stays sharp.
const std::vector<int> pixmap_sizes = {256, 64, 48, 32, 24, 22, 16};

constexpr const char* item_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

struct MenuEntry {
  const char* id;
  const char* label;  // none for the separator
};
// The object data that names a menu item's entry by its id.
constexpr const char* entry_key = "corvane-entry-id";
constexpr MenuEntry menu_entries[] = {
    {"open", "Open Corvane Updater"},
    {"check", "Check for updates now"},
    {nullptr, nullptr},
    {"quit", "Quit"},
};

// The tooltip's description is read as a subset of HTML: "&", "<" and ">" of the text itself
// must not be taken for markup. Quotes mean nothing outside a tag and stay as they are, which
// every panel shows alike.
std::string escape_markup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '<')
      escaped += "&lt;";
    else if (c == '>')
      escaped += "&gt;";
    else
      escaped += c;
  }
  return escaped;
}

GVariant* pixmap_array(const std::vector<SniPixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& pixmap : pixmaps) {
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

// Everything the icon holds; it lives on one main context and is touched only there, except
// `shown`, which answers from any thread.
struct SniTray::State : std::enable_shared_from_this<SniTray::State> {
  GMainContext* context = nullptr;
  Handlers handlers;
  Settings settings;
  GVariant* pixmaps = nullptr;  // a(iiay), kept for every property read
  GDBusNodeInfo* node = nullptr;
  std::atomic<bool> shown{false};

  std::string title;
  std::string description;

  // Present only while the icon is shown.
  GDBusConnection* bus = nullptr;
  guint object_id = 0;
  guint name_id = 0;
  guint watch_id = 0;
  DbusmenuServer* menu = nullptr;
  std::string name;
  bool name_owned = false;
  bool watcher_present = false;
  bool menu_answers = false;
  // What the panel provided for the user action that follows, and when (the monotonic clock).
  std::string activation_token;
  gint64 token_given_at = 0;
  // Counts the shows, so that a late answer meant for an earlier one is told apart.
  int generation = 0;

  ~State() {
    if (pixmaps != nullptr) g_variant_unref(pixmaps);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (context != nullptr) g_main_context_unref(context);
  }

  void set_tooltip(std::string_view tooltip) {
    // Both lines stay visible: the first as the tooltip's title (plain text), the rest as its
    // description (markup).
    const auto line_end = tooltip.find('\n');
    title = std::string(tooltip.substr(0, line_end));
    description =
        line_end == std::string_view::npos ? "" : escape_markup(tooltip.substr(line_end + 1));
    if (object_id != 0) {
      g_dbus_connection_emit_signal(bus, nullptr, item_path, item_interface, "NewToolTip", nullptr,
                                    nullptr);
    }
  }

  GVariant* property(const char* name_asked) {
    const std::string_view asked(name_asked);
    if (asked == "Category") return g_variant_new_string("ApplicationStatus");
    if (asked == "Id") return g_variant_new_string("corvane-tray");
    if (asked == "Title") return g_variant_new_string("Corvane Updater");
    if (asked == "Status") return g_variant_new_string("Active");
    if (asked == "WindowId") return g_variant_new_int32(0);
    if (asked == "IconPixmap") return g_variant_ref(pixmaps);
    if (asked == "OverlayIconPixmap" || asked == "AttentionIconPixmap") {
      return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    }
    if (asked == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps, title.c_str(), description.c_str());
    }
    if (asked == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (asked == "Menu") return g_variant_new_object_path(menu_path);
    if (asked == "IconName") return g_variant_new_string(settings.icon_name.c_str());
    return g_variant_new_string("");  // the overlay and attention names, the theme path
  }

  // The token provided for the user action that comes now, unless it waited too long for one
  // (the panel gave it for a click that went elsewhere); either way it is spent.
  std::string take_token() {
    std::string token = std::exchange(activation_token, {});
    const std::chrono::microseconds waited(g_get_monotonic_time() - token_given_at);
    return waited <= settings.token_lifetime ? token : std::string();
  }

  void method(const char* method_name, GVariant* parameters, GDBusMethodInvocation* invocation) {
    const std::string_view called(method_name);
    if (called == "ProvideXdgActivationToken") {
      const char* token = nullptr;
      g_variant_get(parameters, "(&s)", &token);
      activation_token = token;
      token_given_at = g_get_monotonic_time();
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    // Only a left click means something; the host opens the menu itself on a right click. The
    // click happened just now: the panel gives no time of it. A token goes with the user action
    // that follows it, whichever that is.
    const WindowActivation activation{
        .activation_token = take_token(), .startup_id = {}, .user_time = 0};
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (called == "Activate" && handlers.activate) handlers.activate(activation);
  }

  void register_with_watcher() {
    if (!name_owned || !watcher_present || !menu_answers) return;
    g_dbus_connection_call(bus, watcher_name, "/StatusNotifierWatcher", watcher_name,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", name.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  void show(std::string_view tooltip) {
    set_tooltip(tooltip);
    if (bus != nullptr) return;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return;  // no session bus: no icon
    // The icon must not take the program down with the session bus.
    g_dbus_connection_set_exit_on_close(bus, FALSE);

    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char* method_name,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          if (auto state = lock(data))
            state->method(method_name, parameters, invocation);
          else
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* property_name,
           GError**, gpointer data) -> GVariant* {
          auto state = lock(data);
          return state ? state->property(property_name) : nullptr;
        },
        nullptr,
        {}};
    object_id = g_dbus_connection_register_object(bus, item_path, node->interfaces[0], &vtable,
                                                  weak_data(), free_weak, nullptr);
    if (object_id == 0) return teardown();

    ++generation;
    build_menu();
    ask_menu();

    name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
           std::to_string(generation);
    name_id = g_bus_own_name_on_connection(
        bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) {
          if (auto state = lock(data)) {
            state->name_owned = true;
            state->register_with_watcher();
          }
        },
        [](GDBusConnection*, const char*, gpointer data) {
          if (auto state = lock(data)) state->name_owned = false;
        },
        weak_data(), free_weak);
    // A watcher that starts later (a panel restarted, a desktop session coming up) gets the icon.
    watch_id = g_bus_watch_name_on_connection(
        bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, gpointer data) {
          if (auto state = lock(data)) {
            state->watcher_present = true;
            state->register_with_watcher();
          }
        },
        [](GDBusConnection*, const char*, gpointer data) {
          if (auto state = lock(data)) state->watcher_present = false;
        },
        weak_data(), free_weak);
  }

  void build_menu() {
    menu = dbusmenu_server_new(menu_path);
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (const MenuEntry& entry : menu_entries) {
      DbusmenuMenuitem* item = dbusmenu_menuitem_new();
      if (entry.id == nullptr) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      } else {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label);
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
        // The entry's id stays on this side: a property the menu protocol does not know would
        // go to the panel with the item, and panels complain about it.
        g_object_set_data(G_OBJECT(item), entry_key, const_cast<char*>(entry.id));
        g_signal_connect_data(
            item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
            G_CALLBACK(+[](DbusmenuMenuitem* clicked, guint timestamp, gpointer data) {
              auto state = lock(data);
              if (!state) return;
              const auto* id =
                  static_cast<const char*>(g_object_get_data(G_OBJECT(clicked), entry_key));
              // The panel's event carries the time of the click (0 when it has none); GNOME's
              // provides a token for the click just before it.
              WindowActivation activation;
              activation.activation_token = state->take_token();
              activation.user_time = timestamp;
              if (id != nullptr && state->handlers.menu) state->handlers.menu(id, activation);
            }),
            weak_data(), [](gpointer data, GClosure*) { free_weak(data); }, GConnectFlags{});
      }
      dbusmenu_menuitem_child_append(root, item);
      g_object_unref(item);
    }
    dbusmenu_server_set_root(menu, root);
    g_object_unref(root);
  }

  // libdbusmenu-glib puts the menu on the bus only once a bus lookup of its own has ended, on a
  // later turn of the loop and later still on a busy machine. A panel asks for the menu as soon
  // as the item registers, so the item registers only once the menu answers the panel's first
  // call; until then it asks again every few milliseconds, for a few seconds at most: an icon
  // with a late menu is better than none.
  static constexpr int menu_asks = 500;
  struct MenuAsk {
    std::weak_ptr<State> state;
    int generation;
    int attempt;
    // The state while this show of the icon is still the one on the bus.
    std::shared_ptr<State> current() const {
      auto locked = state.lock();
      if (!locked || locked->bus == nullptr || locked->generation != generation) return nullptr;
      return locked;
    }
  };

  void ask_menu(int attempt = 1) {
    g_dbus_connection_call(
        bus, g_dbus_connection_get_unique_name(bus), menu_path, menu_interface, "GetLayout",
        g_variant_new("(ii@as)", 0, 0, g_variant_new_strv(nullptr, 0)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          const std::unique_ptr<MenuAsk> ask(static_cast<MenuAsk*>(data));
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply != nullptr) g_variant_unref(reply);
          // No object at the path yet: GDBus says UnknownMethod, D-Bus has UnknownObject for it.
          const bool missing = error != nullptr && error->domain == G_DBUS_ERROR &&
                               (error->code == G_DBUS_ERROR_UNKNOWN_METHOD ||
                                error->code == G_DBUS_ERROR_UNKNOWN_OBJECT);
          if (error != nullptr) g_error_free(error);
          auto state = ask->current();
          if (!state) return;
          if (missing && ask->attempt < menu_asks) return state->ask_menu_again(ask->attempt + 1);
          state->menu_answers = true;
          state->register_with_watcher();
        },
        new MenuAsk{weak_from_this(), generation, attempt});
  }

  void ask_menu_again(int attempt) {
    GSource* pause = g_timeout_source_new(10);
    g_source_set_callback(
        pause,
        [](gpointer data) -> gboolean {
          const auto* ask = static_cast<MenuAsk*>(data);
          if (auto state = ask->current()) {
            g_main_context_push_thread_default(state->context);
            state->ask_menu(ask->attempt);
            g_main_context_pop_thread_default(state->context);
          }
          return G_SOURCE_REMOVE;
        },
        new MenuAsk{weak_from_this(), generation, attempt},
        [](gpointer data) { delete static_cast<MenuAsk*>(data); });
    g_source_attach(pause, context);
    g_source_unref(pause);
  }

  // Gives up the name (which takes the icon off the watcher) and everything else.
  void teardown() {
    if (watch_id != 0) g_bus_unwatch_name(watch_id);
    if (name_id != 0) g_bus_unown_name(name_id);
    if (menu != nullptr) g_object_unref(menu);
    if (object_id != 0) g_dbus_connection_unregister_object(bus, object_id);
    if (bus != nullptr) g_object_unref(bus);
    watch_id = name_id = object_id = 0;
    menu = nullptr;
    bus = nullptr;
    name_owned = watcher_present = menu_answers = false;
  }

  // Runs `work` with the state on its context: at once when this thread owns that context, else
  // as soon as the context's loop gets to it.
  template <typename Work>
  static void invoke(const std::shared_ptr<State>& state, Work work) {
    struct Call {
      std::shared_ptr<State> state;
      Work work;
    };
    g_main_context_invoke_full(
        state->context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* call = static_cast<Call*>(data);
          // GDBus and the menu server attach their callbacks to the thread's default context.
          g_main_context_push_thread_default(call->state->context);
          call->work(*call->state);
          g_main_context_pop_thread_default(call->state->context);
          return G_SOURCE_REMOVE;
        },
        new Call{state, std::move(work)}, [](gpointer data) { delete static_cast<Call*>(data); });
  }

  gpointer weak_data() { return new std::weak_ptr<State>(weak_from_this()); }
  static void free_weak(gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); }
  static std::shared_ptr<State> lock(gpointer data) {
    return static_cast<std::weak_ptr<State>*>(data)->lock();
  }
};

SniTray::SniTray(Icon icon, Handlers handlers, Settings settings)
    : state_(std::make_shared<State>()) {
  state_->context = g_main_context_ref_thread_default();
  state_->handlers = std::move(handlers);
  state_->settings = std::move(settings);
  state_->pixmaps = g_variant_ref_sink(pixmap_array(sni_pixmaps(icon, pixmap_sizes)));
  state_->node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
}

SniTray::SniTray(Icon icon, Handlers handlers) : SniTray(icon, std::move(handlers), Settings{}) {}

SniTray::~SniTray() {
  State::invoke(state_, [](State& state) {
    state.handlers = {};
    state.teardown();
  });
}

bool SniTray::shown() {
  return state_->shown.load();
}

void SniTray::show(std::string_view tooltip) {
  state_->shown = true;
  State::invoke(state_, [text = std::string(tooltip)](State& state) { state.show(text); });
}

void SniTray::set_tooltip(std::string_view tooltip) {
  State::invoke(state_, [text = std::string(tooltip)](State& state) { state.set_tooltip(text); });
}

void SniTray::hide() {
  state_->shown = false;
  State::invoke(state_, [](State& state) { state.teardown(); });
}

}  // namespace corvane
