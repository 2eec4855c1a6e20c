// corvane-window --socket-fd N [--app-id ID]: the window "main" of Corvane Updater. The program
// starts it when it builds the window and hands it one end of a socket pair; the first message
// describes the window and carries the page files. This process lives exactly as long as the
// window: it ends when the window is closed, when its page dies, or when the program hangs up.
// ID, the program's identifier, is the window's class and application id.
#include <fcntl.h>
#include <gtk/gtk.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

#include "page_window.hpp"

namespace {

// The value after `option`, or nothing.
const char* option_value(int argc, char** argv, std::string_view option) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == option) return argv[i + 1];
  return nullptr;
}

int socket_fd(int argc, char** argv) {
  if (const char* value = option_value(argc, argv, "--socket-fd")) {
    const std::string_view text(value);
    int fd = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
    if (error == std::errc() && end == text.data() + text.size() && fd >= 0) return fd;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int fd = socket_fd(argc, argv);
  // The link is this process's alone: nothing it starts (the web engine's processes above all,
  // the one that renders the page among them) may inherit a channel into the program.
  if (fd < 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    std::fputs("corvane-window: started by Corvane Updater only (--socket-fd N)\n", stderr);
    return 2;
  }
  // Desktops find the window's name, icon and launcher by its class (X11) or application id
  // (Wayland), which GTK takes from the program's name: it must be the desktop entry's id, not
  // this executable's name. GTK sets the class itself as it starts (capitalized), so it is set
  // again after.
  const char* app_id = option_value(argc, argv, "--app-id");
  if (app_id != nullptr) g_set_prgname(app_id);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("corvane-window: cannot open the display\n", stderr);
    return 1;
  }
  if (app_id != nullptr) gdk_set_program_class(app_id);

  std::unique_ptr<corvane::PageWindow> window;
  bool opened = false;
  corvane::FrameLink link(
      fd,
      [&](nlohmann::json message) {
        if (opened) {
          window->handle(message);
        } else if (corvane::window_protocol::text_of(message, "type") == "open") {
          opened = true;
          window->open(message);
        }
      },
      [] { gtk_main_quit(); });
  window = std::make_unique<corvane::PageWindow>(link);
  gtk_main();
  return 0;
}
