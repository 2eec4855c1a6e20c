// The tray icon on a private session bus, seen by a fake panel's watcher.
#include "platform/linux/sni_tray.hpp"

#include <cairo.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "builtin/default_icon.hpp"
#include "busy_workers.hpp"
#include "event_log.hpp"
#include "fake_watcher.hpp"
#include "loop_thread.hpp"
#include "session_bus.hpp"

namespace corvane {
namespace {

using testing::EventLog;
using testing::SniItem;

constexpr int icon_size = 256;

std::vector<std::uint8_t> test_pixels() {
  std::vector<std::uint8_t> rgba(icon_size * icon_size * 4, 0);
  for (std::size_t at = 0; at < rgba.size(); at += 4) {
    rgba[at] = 10;
    rgba[at + 1] = 20;
    rgba[at + 2] = 30;
    rgba[at + 3] = 255;
  }
  return rgba;
}

// The program's artwork as the build drew it at `size` pixels for the icon theme: ARGB32, alpha
// first, as a pixmap is; empty when there is no such file.
testing::ItemPixmap theme_icon(int size) {
  const std::string file =
      fmt::format("{0}/{1}x{1}/apps/com.corvane.updater.png", CORVANE_ICON_THEME_DIR, size);
  cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
  testing::ItemPixmap icon;
  if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
    icon.width = cairo_image_surface_get_width(png);
    icon.height = cairo_image_surface_get_height(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    for (int y = 0; y < icon.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(
          data + std::size_t(y) * cairo_image_surface_get_stride(png));
      // The artwork is opaque: cairo's premultiplied words are its colours as they are.
      for (int x = 0; x < icon.width; ++x)
        for (int shift : {24, 16, 8, 0}) icon.argb.push_back(std::uint8_t(row[x] >> shift));
    }
  }
  cairo_surface_destroy(png);
  return icon;
}

// The mean difference of two pictures of one size, in levels of 255 per colour channel.
double mean_difference(const testing::ItemPixmap& one, const testing::ItemPixmap& other) {
  if (one.argb.size() != other.argb.size() || one.argb.empty()) return 255;
  double sum = 0;
  for (std::size_t at = 0; at < one.argb.size(); ++at)
    if (at % 4 != 0) sum += std::abs(int(one.argb[at]) - int(other.argb[at]));
  return sum / (one.argb.size() / 4 * 3);
}

// `small` enlarged to `size` by blending its four nearest pixels, as panels enlarge an icon.
testing::ItemPixmap enlarged(const testing::ItemPixmap& small, int size) {
  testing::ItemPixmap large{size, size, {}};
  const double scale = double(small.width) / size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double sx = std::clamp((x + 0.5) * scale - 0.5, 0.0, small.width - 1.0);
      const double sy = std::clamp((y + 0.5) * scale - 0.5, 0.0, small.width - 1.0);
      const int x0 = int(sx), y0 = int(sy);
      const int x1 = std::min(x0 + 1, small.width - 1), y1 = std::min(y0 + 1, small.width - 1);
      const double fx = sx - x0, fy = sy - y0;
      for (int channel = 0; channel < 4; ++channel) {
        auto at = [&](int px, int py) {
          return double(small.argb[(std::size_t(py) * small.width + px) * 4 + channel]);
        };
        const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
        const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
        large.argb.push_back(std::uint8_t(std::lround(top * (1 - fy) + bottom * fy)));
      }
    }
  return large;
}

class SniTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    address_ = testing::private_session_bus();
    client_ = testing::connect_to_bus(address_);
  }

  void TearDown() override {
    loop_.run([&] {
      tray_.reset();
      watcher_.reset();
    });
    g_object_unref(client_);
  }

  void make_tray(SniTray::Settings settings = {}, std::optional<Icon> icon = {}) {
    loop_.run([&] {
      tray_ = std::make_unique<SniTray>(
          icon.value_or(Icon{icon_size, icon_size, pixels_}),
          SniTray::Handlers{[this](const WindowActivation& activation) {
                              log_.push("activate" + described(activation));
                            },
                            [this](std::string_view id, const WindowActivation& activation) {
                              log_.push("menu " + std::string(id) + described(activation));
                            }},
          std::move(settings));
    });
  }

  // " token T" when the panel provided one, then " time N" for the click's user time.
  static std::string described(const WindowActivation& activation) {
    std::string text;
    if (!activation.activation_token.empty()) text += " token " + activation.activation_token;
    if (!activation.startup_id.empty()) text += " startup " + activation.startup_id;
    if (activation.user_time) text += " time " + std::to_string(*activation.user_time);
    return text;
  }

  void start_watcher() {
    loop_.run([&] {
      watcher_ = std::make_unique<testing::FakeWatcher>(
          address_, [this](std::string line) { log_.push(line); });
    });
  }

  // The line the watcher prints for this process's first item.
  static std::string item_line(const char* event, int generation = 1) {
    return fmt_line(event, generation);
  }
  static std::string fmt_line(const char* event, int generation) {
    return std::string(event) + " org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
           std::to_string(generation) + " /StatusNotifierItem";
  }

  SniItem shown_item() {
    EXPECT_TRUE(log_.wait_for(item_line("registered")));
    return watcher_->last_item().value_or(SniItem{});
  }

  // The menu's entries as a panel reads them, "type separator" for a separator; the error's text
  // when the menu does not answer.
  std::expected<std::vector<std::string>, std::string> menu_entries(const SniItem& item) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        client_, item.service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
        G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
      std::string text = error->message;
      g_error_free(error);
      return std::unexpected(text);
    }
    GVariant* children = nullptr;
    g_variant_get(reply, "(u(ia{sv}@av))", nullptr, nullptr, nullptr, &children);
    std::vector<std::string> entries;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      GVariant* properties = g_variant_get_child_value(child, 1);
      const char* text = nullptr;
      gboolean enabled = TRUE;
      g_variant_lookup(properties, "enabled", "b", &enabled);
      if (g_variant_lookup(properties, "type", "&s", &text)) {
        entries.push_back(std::string("type ") + text);
      } else if (g_variant_lookup(properties, "label", "&s", &text)) {
        entries.push_back(std::string(text) + (enabled ? "" : " (disabled)"));
      }
      g_variant_unref(properties);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(reply);
    return entries;
  }

  // Shows the icon and reads its menu the moment the watcher has the item, as a panel does.
  void expect_the_four_entries_once_registered() {
    start_watcher();
    make_tray();
    tray_->show("Corvane Updater");
    const auto entries = menu_entries(shown_item());
    ASSERT_TRUE(entries.has_value()) << entries.error();
    EXPECT_EQ(*entries, (std::vector<std::string>{"Open Corvane Updater", "Check for updates now",
                                                  "type separator", "Quit"}));
  }

  std::string text_property(const SniItem& item, const char* name) {
    GVariant* value = testing::item_property(client_, item, name);
    if (value == nullptr) return "<missing>";
    std::string text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return text;
  }

  std::vector<std::uint8_t> pixels_ = test_pixels();
  std::string address_;
  GDBusConnection* client_ = nullptr;
  EventLog log_;
  testing::LoopThread loop_;
  std::unique_ptr<testing::FakeWatcher> watcher_;
  std::unique_ptr<SniTray> tray_;
};

TEST_F(SniTrayTest, RegistersWithTheWatcherAndShowsWhatItIs) {
  start_watcher();
  make_tray();
  tray_->show("Corvane Updater\nLast updated: Alpha, Beta");  // from a thread of the test's own
  EXPECT_TRUE(tray_->shown());
  const SniItem item = shown_item();

  EXPECT_EQ(text_property(item, "Id"), "corvane-tray");
  EXPECT_EQ(text_property(item, "Category"), "ApplicationStatus");
  EXPECT_EQ(text_property(item, "Title"), "Corvane Updater");
  EXPECT_EQ(text_property(item, "Status"), "Active");
  EXPECT_EQ(text_property(item, "Menu"), "/MenuBar");
  GVariant* is_menu = testing::item_property(client_, item, "ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(is_menu));
  g_variant_unref(is_menu);

  const auto tooltip = testing::item_tooltip(client_, item);
  ASSERT_TRUE(tooltip.has_value());
  EXPECT_EQ(tooltip->first, "Corvane Updater");
  EXPECT_EQ(tooltip->second, "Last updated: Alpha, Beta");

  // The sizes panels draw, 1x and 2x; no theme icon (this is no package).
  std::vector<int> sizes;
  for (const auto& pixmap : testing::item_pixmaps(client_, item)) {
    EXPECT_EQ(pixmap.argb.size(), std::size_t(pixmap.width) * pixmap.height * 4);
    ASSERT_GE(pixmap.argb.size(), 4u);
    // ARGB32 in network byte order: alpha first.
    EXPECT_EQ(std::vector<int>(pixmap.argb.begin(), pixmap.argb.begin() + 4),
              (std::vector<int>{255, 10, 20, 30}));
    EXPECT_EQ(pixmap.width, pixmap.height);
    sizes.push_back(pixmap.width);
  }
  EXPECT_EQ(sizes, (std::vector<int>{256, 64, 48, 32, 24, 22, 16}));
  EXPECT_EQ(text_property(item, "IconName"), "");
}

// Where the desktop's theme holds the icon, panels that draw from the theme find it by name.
TEST_F(SniTrayTest, NamesTheThemesIconWhenItHasOne) {
  start_watcher();
  make_tray({.icon_name = "com.corvane.updater"});
  tray_->show("Corvane Updater");
  const SniItem item = shown_item();
  EXPECT_EQ(text_property(item, "IconName"), "com.corvane.updater");
  EXPECT_EQ(testing::item_pixmaps(client_, item).size(), 7u) << "the pixmaps stay for the others";
}

// A panel of 22 pixels at twice the scale draws the icon 44 pixels wide, from the pixmap of that
// size or the next larger one, which it shrinks: that one must be as sharp as the artwork drawn
// at its size, not a smaller one enlarged.
TEST_F(SniTrayTest, APanelAtTwiceTheScaleDrawsASharpIcon) {
  start_watcher();
  make_tray({}, default_icon());
  tray_->show("Corvane Updater");
  const auto pixmaps = testing::item_pixmaps(client_, shown_item());
  const auto drawn = testing::pixmap_to_draw(pixmaps, 44);
  ASSERT_TRUE(drawn.has_value());
  EXPECT_EQ(drawn->width, 48) << "the size a panel at twice the scale draws, or the next larger";
  const testing::ItemPixmap artwork = theme_icon(drawn->width);
  ASSERT_EQ(artwork.width, drawn->width) << "the build drew no theme icon of that size";
  constexpr double sharp = 6;
  EXPECT_LT(mean_difference(*drawn, artwork), sharp);

  // What a panel would draw from the 24-pixel pixmap enlarged is far off the artwork at 48: the
  // measure tells the two apart.
  const auto small = testing::pixmap_to_draw(pixmaps, 24);
  ASSERT_TRUE(small.has_value());
  EXPECT_GT(mean_difference(enlarged(*small, 48), artwork), 2 * sharp);
}

// Panels read the description as markup: the add-on names' own "&", "<" and ">" come escaped,
// quotes as they are; the title is plain text.
TEST_F(SniTrayTest, TheDescriptionCarriesNamesEscapedForMarkup) {
  start_watcher();
  make_tray();
  tray_->show("Corvane Updater\nLast updated: Tom & Jerry, <Beta>, R&amp;D, Bob's \"UI\"");
  const auto tooltip = testing::item_tooltip(client_, shown_item());
  ASSERT_TRUE(tooltip.has_value());
  EXPECT_EQ(tooltip->first, "Corvane Updater");
  EXPECT_EQ(tooltip->second,
            "Last updated: Tom &amp; Jerry, &lt;Beta&gt;, R&amp;amp;D, Bob's \"UI\"");
}

TEST_F(SniTrayTest, AWatcherThatAppearsLaterGetsTheItem) {
  make_tray();
  tray_->show("Corvane Updater");
  loop_.run([] {});  // the show has run, with no watcher on the bus
  EXPECT_TRUE(tray_->shown());
  EXPECT_TRUE(log_.pending().empty());

  start_watcher();
  const SniItem item = shown_item();
  const auto tooltip = testing::item_tooltip(client_, item);
  ASSERT_TRUE(tooltip.has_value());
  EXPECT_EQ(tooltip->first, "Corvane Updater");
  EXPECT_EQ(tooltip->second, "");
}

TEST_F(SniTrayTest, ALeftClickCallsTheActivateHandler) {
  start_watcher();
  make_tray();
  tray_->show("Corvane Updater");
  const SniItem item = shown_item();
  ASSERT_TRUE(testing::activate_item(client_, item));
  EXPECT_TRUE(log_.wait_for("activate time 0")) << "the click is one of just now";
}

// A panel provides a token just before the user action it is for: before Activate (a panel on
// Wayland), before a menu entry's event (GNOME's AppIndicator extension, on X11 too). It goes with
// the user action that follows, whichever that is, and never with a later one.
TEST_F(SniTrayTest, AProvidedTokenGoesWithTheNextUserActionOnly) {
  start_watcher();
  make_tray();
  tray_->show("Corvane Updater");
  const SniItem item = shown_item();
  enum class Action { left_click, middle_click, menu_entry, menu_entry_as_gnome };
  const struct {
    const char* token;  // provided before the action; none: nullptr
    Action action;
    const char* label;  // of the menu entry
    std::uint32_t time;
    const char* heard;  // what the handler hears; nothing: nullptr
  } steps[] = {
      {"token-1", Action::left_click, nullptr, 0, "activate token token-1 time 0"},
      {nullptr, Action::left_click, nullptr, 0, "activate time 0"},
      {"token-2", Action::menu_entry, "Open Corvane Updater", 1001,
       "menu open token token-2 time 1001"},
      {nullptr, Action::left_click, nullptr, 0, "activate time 0"},
      {"token-3", Action::menu_entry_as_gnome, "Check for updates now", 1002,
       "menu check token token-3 time 1002"},
      {nullptr, Action::menu_entry, "Open Corvane Updater", 1003, "menu open time 1003"},
      {"token-4", Action::middle_click, nullptr, 0, nullptr},
      {nullptr, Action::left_click, nullptr, 0, "activate time 0"},
  };
  for (const auto& [token, action, label, time, heard] : steps) {
    SCOPED_TRACE(heard ? heard : "a middle click");
    if (token != nullptr && action != Action::menu_entry_as_gnome) {
      ASSERT_TRUE(testing::provide_activation_token(client_, item, token));
    }
    switch (action) {
      case Action::left_click:
        ASSERT_TRUE(testing::activate_item(client_, item));
        break;
      case Action::middle_click: {
        GVariant* reply = g_dbus_connection_call_sync(
            client_, item.service.c_str(), item.path.c_str(), "org.kde.StatusNotifierItem",
            "SecondaryActivate", g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
        break;
      }
      case Action::menu_entry:
        ASSERT_TRUE(testing::click_menu_item(client_, item, label, time));
        break;
      case Action::menu_entry_as_gnome:
        ASSERT_TRUE(testing::click_menu_item_as_gnome(client_, item, label, token, time));
        break;
    }
    if (heard != nullptr) {
      EXPECT_TRUE(log_.wait_for(heard));
    }
  }
}

// A token that no user action took within its lifetime was for a click that went elsewhere: it
// is dropped, and the next action goes without it.
TEST_F(SniTrayTest, ATokenLeftUnusedIsDropped) {
  start_watcher();
  make_tray({.icon_name = "", .token_lifetime = std::chrono::milliseconds(200)});
  tray_->show("Corvane Updater");
  const SniItem item = shown_item();
  ASSERT_TRUE(testing::provide_activation_token(client_, item, "token-1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_TRUE(testing::click_menu_item(client_, item, "Open Corvane Updater", 1001));
  EXPECT_TRUE(log_.wait_for("menu open time 1001"));
  ASSERT_TRUE(testing::provide_activation_token(client_, item, "token-2"));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_TRUE(testing::activate_item(client_, item));
  EXPECT_TRUE(log_.wait_for("activate time 0"));
}

// A panel knows an entry by its label alone; the handler still hears the entry's id, and an
// entry clicked a second time is heard again.
TEST_F(SniTrayTest, EachMenuEntryCallsTheMenuHandlerWithItsId) {
  start_watcher();
  make_tray();
  tray_->show("Corvane Updater");
  const SniItem item = shown_item();
  const struct {
    const char* label;
    const char* id;
  } entries[] = {
      {"Open Corvane Updater", "open"},
      {"Check for updates now", "check"},
      {"Quit", "quit"},
      {"Check for updates now", "check"},
  };
  std::uint32_t timestamp = 1000;
  for (const auto& [label, id] : entries) {
    SCOPED_TRACE(label);
    ++timestamp;
    ASSERT_TRUE(testing::click_menu_item(client_, item, label, timestamp));
    // With the time the panel gives the click.
    EXPECT_TRUE(log_.wait_for(std::string("menu ") + id + " time " + std::to_string(timestamp)));
  }
}

// Every property of every item in the layout is one the menu protocol defines: a panel logs each
// other one, for each entry, whenever the icon registers.
TEST_F(SniTrayTest, TheMenuLayoutHoldsOnlyDbusmenuProperties) {
  start_watcher();
  make_tray();
  tray_->show("Corvane Updater");
  const SniItem item = shown_item();
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      client_, item.service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
      G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_NE(reply, nullptr) << error->message;

  const std::set<std::string> known = {
      "type",        "label",          "enabled",     "visible",      "icon-name",
      "icon-data",   "shortcut",       "toggle-type", "toggle-state", "children-display",
      "disposition", "accessible-desc"};
  std::vector<std::string> unknown;
  int items = 0;
  const std::function<void(GVariant*)> walk = [&](GVariant* layout) {
    ++items;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    g_variant_get(layout, "(i@a{sv}@av)", nullptr, &properties, &children);
    GVariantIter iter;
    g_variant_iter_init(&iter, properties);
    const char* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      if (!known.contains(key)) unknown.emplace_back(key);
      g_variant_unref(value);
    }
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      walk(child);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
  };
  GVariant* root = g_variant_get_child_value(reply, 1);
  walk(root);
  g_variant_unref(root);
  g_variant_unref(reply);
  EXPECT_EQ(items, 5) << "the root and its four entries";
  EXPECT_EQ(unknown, std::vector<std::string>{});
}

TEST_F(SniTrayTest, TheMenuHoldsTheFourEntriesInOrder) {
  expect_the_four_entries_once_registered();
}

// The item must not register before its menu is on the bus, which on a busy machine comes well
// after the item itself.
TEST_F(SniTrayTest, TheItemRegistersOnlyOnceItsMenuAnswers) {
  testing::BusyWorkers busy;
  expect_the_four_entries_once_registered();
}

TEST_F(SniTrayTest, ANewTooltipIsAnnouncedAndRead) {
  start_watcher();
  make_tray();
  tray_->show("Corvane Updater");
  const SniItem item = shown_item();
  GDBusConnection* listener = nullptr;
  guint subscription = 0;
  loop_.run([&] {
    listener = testing::connect_to_bus(address_);
    subscription = g_dbus_connection_signal_subscribe(
        listener, item.service.c_str(), "org.kde.StatusNotifierItem", "NewToolTip",
        "/StatusNotifierItem", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant*,
           gpointer data) { static_cast<EventLog*>(data)->push(signal); },
        &log_, nullptr);
  });
  // A round trip, so that the subscription is in place before the change.
  GVariant* ping = g_dbus_connection_call_sync(
      listener, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer",
      "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (ping != nullptr) g_variant_unref(ping);

  tray_->set_tooltip("Corvane Updater\nLast updated: Gamma");
  EXPECT_TRUE(log_.wait_for("NewToolTip"));
  const auto tooltip = testing::item_tooltip(client_, item);
  ASSERT_TRUE(tooltip.has_value());
  EXPECT_EQ(tooltip->second, "Last updated: Gamma");
  loop_.run([&] {
    g_dbus_connection_signal_unsubscribe(listener, subscription);
    g_object_unref(listener);
  });
}

TEST_F(SniTrayTest, HideTakesTheItemOffTheBusAndShowBringsItBack) {
  start_watcher();
  make_tray();
  tray_->show("Corvane Updater");
  const SniItem item = shown_item();
  tray_->hide();
  EXPECT_FALSE(tray_->shown());
  EXPECT_TRUE(log_.wait_for(item_line("unregistered")));
  EXPECT_EQ(testing::item_property(client_, item, "Id"), nullptr);

  tray_->show("Corvane Updater");
  EXPECT_TRUE(tray_->shown());
  EXPECT_TRUE(log_.wait_for(item_line("registered", 2)));
}

TEST_F(SniTrayTest, WithoutAWatcherShowAndHideDoNothingVisible) {
  make_tray();
  tray_->show("Corvane Updater");
  EXPECT_TRUE(tray_->shown());
  tray_->set_tooltip("Corvane Updater\nLast updated: Delta");
  tray_->hide();
  EXPECT_FALSE(tray_->shown());
  loop_.run([] {});
  EXPECT_TRUE(log_.pending().empty());
}

}  // namespace
}  // namespace corvane
