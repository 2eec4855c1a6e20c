// The folder picker as a player meets it, on the screens of common laptops and desktops: wholly
// on the screen with its buttons, its action named, opened where the game is, the player's Wine
// prefixes in its side bar.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "settings/config_file.hpp"
#include "support/wine_prefix.hpp"
#include "window/desktop_session.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* picker_title = "Choose the test folder";  // the test page's

struct Screen {
  int width;
  int height;
  bool saved_size;  // GTK's own saved size, from a larger screen, in the session's settings
  // Mutter frames the chooser, and would itself shrink one that does not fit; without a window
  // manager the chooser lies where GTK puts it, at the size GTK gives it.
  bool window_manager;
};

std::string name_of(const ::testing::TestParamInfo<Screen>& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
         (info.param.saved_size ? "_WithASavedSize" : "_WithoutASavedSize") +
         (info.param.window_manager ? "_FramedByMutter" : "_Unmanaged");
}

struct Rectangle {
  long x = 0, y = 0, width = 0, height = 0;

  bool inside(const Rectangle& area) const {
    return x >= area.x && y >= area.y && x + width <= area.x + area.width &&
           y + height <= area.y + area.height;
  }
  std::string text() const {
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
           std::to_string(y);
  }
};

// The numbers after "=" in xprop's "NAME(CARDINAL) = a, b, c, d".
std::vector<long> cardinals(const std::string& xprop) {
  std::vector<long> values;
  const auto at = xprop.find('=');
  if (at == std::string::npos) return values;
  std::istringstream in(xprop.substr(at + 1));
  for (std::string value; std::getline(in, value, ',');) values.push_back(std::stol(value));
  return values;
}

class FolderPickerTest : public ::testing::TestWithParam<Screen> {
 protected:
  FolderPickerTest()
      : session_(std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) +
                 "x24") {}

  fs::path home() const { return session_.folder() / "home"; }

  // The desktop's work area, as the window manager announces it on the root window; the whole
  // root window without one.
  Rectangle work_area() const {
    const auto values = cardinals(session_.run({"xprop", "-root", "_NET_WORKAREA"}).out);
    if (values.size() >= 4) return {values[0], values[1], values[2], values[3]};
    return frame_of("root");
  }
  // The window with its window manager's frame, against the root window.
  Rectangle frame_of(const std::string& window) const {
    Rectangle frame;
    std::istringstream info(session_
                                .run(window == "root"
                                         ? std::vector<std::string>{"xwininfo", "-root"}
                                         : std::vector<std::string>{"xwininfo", "-id", window})
                                .out);
    for (std::string line; std::getline(info, line);) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string key = line.substr(line.find_first_not_of(' '), colon);
      const std::string value = line.substr(colon + 1);
      if (key.find("Absolute upper-left X") != std::string::npos) frame.x = std::stol(value);
      if (key.find("Absolute upper-left Y") != std::string::npos) frame.y = std::stol(value);
      if (key.find("Width") == 0) frame.width = std::stol(value);
      if (key.find("Height") == 0) frame.height = std::stol(value);
    }
    // left, right, top, bottom
    const auto extents = cardinals(session_.window_property(window, "_NET_FRAME_EXTENTS"));
    if (extents.size() == 4) {
      frame.x -= extents[0];
      frame.y -= extents[2];
      frame.width += extents[0] + extents[1];
      frame.height += extents[2] + extents[3];
    }
    return frame;
  }
  bool page_reported(const std::string& name, const json& value) const {
    return session_.traced("call invoke test_report " +
                           json{{"name", name}, {"value", value}}.dump());
  }

  DesktopSession session_;
};

TEST_P(FolderPickerTest, ItFitsNamesItsActionAndOpensWhereTheGameIs) {
  const Screen screen = GetParam();
  // The window manager when the case has one, and the accessibility bus.
  if (screen.window_manager) {
    ASSERT_TRUE(session_.start_window_manager()) << "no window manager";
  }
  session_.unset_variable("NO_AT_BRIDGE");
  session_.unset_variable("GTK_A11Y");
  if (screen.saved_size) session_.add_file_chooser_setting("window-size=(2400, 1400)");

  // The player's prefixes, none of them in WINEPREFIX: the game is in Lutris's.
  make_wine_prefix(home() / ".wine");
  const fs::path lutris = home() / "Games/battlenet";
  make_wine_prefix(lutris);
  install_retail(lutris / "drive_c/Program Files (x86)/World of Warcraft");
  const fs::path proton = proton_prefix(home() / ".local/share/Steam", "3547825417");

  AppConfig config;
  config.addons_path = "pick";  // the test page opens the picker twice
  ASSERT_TRUE(write_config(session_.settings_file(), config));
  ProgramProcess program(session_);

  std::vector<std::string> pickers;
  ASSERT_TRUE(eventually([&] {
    return (pickers = session_.windows_named(picker_title)).size() == 1;
  })) << "no folder picker";
  const Rectangle area = work_area();
  ASSERT_EQ(area.text(), (Rectangle{0, 0, screen.width, screen.height}.text()));
  Rectangle frame;
  EXPECT_TRUE(eventually([&] {
    frame = frame_of(pickers.front());
    return frame.width > 0 && frame.inside(area);
  })) << "the picker's frame "
      << frame.text() << " reaches past the work area " << area.text();

  // What the picker shows, read as a screen reader reads it; by then it has been drawn.
  const ToolResult tree = session_.run({CORVANE_A11Y_TREE, picker_title});
  ASSERT_EQ(tree.status, 0) << tree.out;
  fs::create_directories("folder-picker-screenshots");
  const fs::path shot = fs::absolute("folder-picker-screenshots") / (name_of({screen, 0}) + ".png");
  EXPECT_TRUE(session_.screenshot(shot));
  std::cerr << "screenshot: " << shot.string() << " (frame " << frame.text() << ")\n";

  std::vector<std::string> buttons;
  std::vector<std::string> side_bar;  // its entries' tooltips: their folders
  std::istringstream lines(tree.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;  // depth, role, name, description
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    fields.resize(4);
    if (fields[1] == "push button" && !fields[2].empty()) buttons.push_back(fields[2]);
    if (fields[1] == "list item") side_bar.push_back(fields[3]);
  }
  const auto has = [](const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  EXPECT_TRUE(has(buttons, "Select")) << tree.out;
  EXPECT_TRUE(has(buttons, "Cancel")) << tree.out;
  EXPECT_FALSE(has(buttons, "Open")) << tree.out;
  for (const fs::path& prefix : {home() / ".wine", lutris, proton})
    EXPECT_TRUE(has(side_bar, prefix.string())) << prefix << " is not in the side bar:\n"
                                                << tree.out;
  // Its accept button pressed at once: it answers the folder it opened in.
  const ToolResult pressed = session_.run({CORVANE_A11Y_TREE, picker_title, "--press", "Select"});
  ASSERT_EQ(pressed.status, 0) << pressed.out;
  EXPECT_TRUE(eventually([&] {
    return page_reported("picked", {{"ok", (lutris / "drive_c").string()}});
  })) << "Select did not answer the C: drive of the game's prefix";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FolderPickerTest,
    ::testing::Values(Screen{1024, 768, false, false}, Screen{1024, 768, true, false},
                      Screen{1280, 800, false, false}, Screen{1280, 800, true, false},
                      Screen{1920, 1080, false, false}, Screen{1920, 1080, true, false},
                      Screen{1024, 768, false, true}, Screen{1280, 800, true, true},
                      Screen{1920, 1080, false, true}),
    name_of);

}  // namespace
}  // namespace corvane::testing
